// The user's known folders.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace ostrel::platform::win32 {

Result<std::filesystem::path> roaming_app_data_folder();
// The Downloads known folder only; the USERPROFILE fallback is the caller's.
Result<std::filesystem::path> downloads_folder();

}  // namespace ostrel::platform::win32
