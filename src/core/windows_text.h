// Text conversions between our UTF-8 strings and the UTF-16 of Windows, and
// one-line texts for the system's error codes. Windows builds only: the
// core, the backend and the updater's system halves share them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ostrel {

std::wstring widen(std::string_view utf8);
// A lone surrogate, which has no UTF-8 form, becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
std::string narrow(const wchar_t* utf16);  // nullptr gives ""

// "<system text> (0x8007....)" on one line.
std::string hresult_text(HRESULT hr);
// The system's text for an error code on one line, "error N" without one.
// `messages`: a module whose own message table is asked first (WinHTTP's
// texts live in winhttp.dll, not in the system's table).
std::string last_error_text(DWORD code = GetLastError(), HMODULE messages = nullptr);

}  // namespace ostrel
