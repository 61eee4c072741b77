// Command lines as Windows programs parse them (CommandLineToArgvW rules).
#pragma once

#include <string>
#include <vector>

namespace ostrel::platform::win32 {

// Quotes one argument so that the C runtime of the started program reads it
// back unchanged; plain arguments stay as they are.
std::wstring quote_argument(const std::wstring& arg);

// This process's arguments as UTF-8, program path first.
std::vector<std::string> process_arguments();

}  // namespace ostrel::platform::win32
