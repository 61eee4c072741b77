// Test stand-in for the installed program; never shipped. The test installer
// carries it under the program's name, so that the installer tests can see
// how the installer starts the program and keep its file busy like a running
// copy does.
//   OSTREL_STANDIN_RECORD   file that receives "exe=<own path>" and one
//                           "arg=<argument>" line per argument (UTF-8)
//   OSTREL_STANDIN_HOLD_MS  how long to keep running afterwards (default 0)
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring environment(const wchar_t* name) {
  wchar_t value[32768];
  DWORD n = GetEnvironmentVariableW(name, value, 32768);
  return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

// Written beside the target and renamed, so that a reader sees all or nothing.
bool write_whole(const std::wstring& path, const std::string& text) {
  const std::wstring temp = path + L".tmp";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size() && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return 2;
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::string record = "exe=" + utf8(std::wstring(self, n).c_str()) + "\n";
  for (int i = 1; i < count; ++i) record += "arg=" + utf8(argv[i]) + "\n";
  LocalFree(argv);

  const std::wstring record_path = environment(L"OSTREL_STANDIN_RECORD");
  if (!record_path.empty() && !write_whole(record_path, record)) return 3;
  const std::wstring hold = environment(L"OSTREL_STANDIN_HOLD_MS");
  if (!hold.empty()) Sleep(static_cast<DWORD>(std::wcstoul(hold.c_str(), nullptr, 10)));
  return 0;
}
