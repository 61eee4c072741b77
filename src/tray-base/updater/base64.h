// Standard base64 (with padding), as the update key and signatures are stored.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel::tray_base::updater {

// Surrounding whitespace is ignored. Error: "invalid base64: ...".
Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

}  // namespace ostrel::tray_base::updater
