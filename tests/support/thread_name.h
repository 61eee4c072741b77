// The name the calling thread was given, as the system holds it.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <string>

namespace ostrel::testing {

inline std::string current_thread_name() {
#ifdef _WIN32
  // Looked up at run time, like SetThreadDescription by the program.
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR text = nullptr;
  if (!get || FAILED(get(GetCurrentThread(), &text)) || !text) return "";
  std::wstring wide(text);
  LocalFree(text);
  return std::string(wide.begin(), wide.end());  // our thread names are ASCII
#else
  char buffer[32] = {};
  pthread_getname_np(pthread_self(), buffer, sizeof buffer);
  return buffer;
#endif
}

}  // namespace ostrel::testing
