// The XDG autostart entry that starts this program at login.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../result.h"

namespace ostrel::platform {

// A complete .desktop file whose Exec line runs `program` with `args`,
// quoted so that the desktop's launcher passes them through unchanged.
// Fails for texts a desktop entry cannot carry (control characters).
Result<std::string> autostart_entry(std::string_view name, std::string_view program,
                                    const std::vector<std::string>& args);

}  // namespace ostrel::platform
