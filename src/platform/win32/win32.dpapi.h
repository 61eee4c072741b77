// Protection at rest for the current Windows user (DPAPI, user scope, no
// extra entropy, never a prompt).
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel::platform::win32 {

Result<std::string> dpapi_protect(std::string_view plain);
Result<std::string> dpapi_unprotect(std::string_view sealed);

}  // namespace ostrel::platform::win32
