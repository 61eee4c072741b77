// The XDG autostart entry that starts this program at login.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel::platform::gtk {

// A complete .desktop file whose Exec line runs `program` with `args`,
// quoted so that the desktop's launcher passes them through unchanged.
// Fails for texts a desktop entry cannot carry (control characters).
Result<std::string> autostart_entry(std::string_view name, std::string_view program,
                                    const std::vector<std::string>& args);

// The program's path from the link /proc/self/exe holds. A package upgrade
// replaces the file under a running program, and the kernel then marks the
// link " (deleted)"; the new program is at the old path.
std::string running_program_path(std::string_view exe_link);

}  // namespace ostrel::platform::gtk
