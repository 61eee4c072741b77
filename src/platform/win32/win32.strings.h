// Text conversions between our UTF-8 strings and the UTF-16 of Win32, and
// one-line texts for Win32 and COM error codes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ostrel::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
std::string narrow(const wchar_t* utf16);  // nullptr gives ""

// "<system text> (0x8007....)" on one line.
std::string hresult_text(HRESULT hr);
std::string last_error_text(DWORD code = GetLastError());

}  // namespace ostrel::platform::win32
