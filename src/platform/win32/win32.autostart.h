// Launch at login: one value under the current user's Run key.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

namespace ostrel::platform::win32 {

inline constexpr wchar_t run_key_path[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The command line stored: the quoted program path, then the arguments.
std::wstring autostart_command(const std::wstring& program, const std::vector<std::string>& args);

Status set_autostart(const std::wstring& value_name, bool enabled, const std::wstring& command);
Result<bool> autostart_enabled(const std::wstring& value_name);

}  // namespace ostrel::platform::win32
