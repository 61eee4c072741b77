#include "win32.autostart.h"

#include <windows.h>

#include "win32.command_line.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {

std::wstring autostart_command(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring command = quote_argument(program);
  for (const auto& arg : args) command += L" " + quote_argument(widen(arg));
  return command;
}

Status set_autostart(const std::wstring& value_name, bool enabled, const std::wstring& command) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, run_key_path, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr,
                               &key, nullptr);
  if (rc != ERROR_SUCCESS)
    return make_error(ErrorKind::platform, "open Run key: " + last_error_text(static_cast<DWORD>(rc)));
  if (enabled) {
    rc = RegSetValueExW(key, value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  } else {
    rc = RegDeleteValueW(key, value_name.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;  // already off
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS)
    return make_error(ErrorKind::platform, std::string(enabled ? "set" : "delete") +
                                               " Run value: " + last_error_text(static_cast<DWORD>(rc)));
  return ok();
}

Result<bool> autostart_enabled(const std::wstring& value_name) {
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, run_key_path, 0, KEY_QUERY_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS)
    return make_error(ErrorKind::platform, "open Run key: " + last_error_text(static_cast<DWORD>(rc)));
  rc = RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (rc == ERROR_FILE_NOT_FOUND) return false;
  if (rc != ERROR_SUCCESS)
    return make_error(ErrorKind::platform, "read Run value: " + last_error_text(static_cast<DWORD>(rc)));
  return true;
}

}  // namespace ostrel::platform::win32
