// JSON string quoting for texts built by hand (scripts, event payloads).
#pragma once

#include <string>
#include <string_view>

namespace ostrel::platform {

std::string json_quote(std::string_view text);

}  // namespace ostrel::platform
