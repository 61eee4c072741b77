#include "win32.command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/process_arguments.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {

std::wstring quote_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out.push_back(L'"');
  return out;
}

std::vector<std::string> process_arguments() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace ostrel::platform::win32

// The entry point platform/process_arguments.h declares. main's arguments
// are in the ANSI code page; the wide command line keeps every character.
std::vector<std::string> ostrel::platform::process_arguments(int argc, char** argv) {
  auto args = win32::process_arguments();
  if (args.empty()) args.assign(argv, argv + argc);
  return args;
}
