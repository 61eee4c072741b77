#include "thread_name.h"

#include <windows.h>

namespace ostrel {

void name_current_thread(const std::string& name) {
  if (name.empty()) return;
  std::wstring wide(name.begin(), name.end());
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // SetThreadDescription exists from Windows 10 1607 on; look it up at run time.
  if (auto fn = reinterpret_cast<SetDescription>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription"))))
    fn(GetCurrentThread(), wide.c_str());
}

}  // namespace ostrel
