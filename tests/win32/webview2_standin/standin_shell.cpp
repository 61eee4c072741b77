// The notification area as the program meets it at a start at login: with
// "tray-add-fails <count>" in standin-options.txt the first <count> icon adds
// fail as they do while Explorer is not ready; the command "taskbar-created"
// then plays Explorer coming up. The program's own import of
// Shell_NotifyIconW is pointed at this file's function for that.
#include "standin.h"

#include <shellapi.h>

namespace standin {

namespace {

using NotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
NotifyIcon real_notify_icon = nullptr;
int adds_refused = 0;

BOOL WINAPI notify_icon(DWORD message, PNOTIFYICONDATAW data) {
  if (message == NIM_ADD) {
    auto words = option("tray-add-fails");
    if (words && !words->empty() && adds_refused < std::stoi(words->at(0))) {
      ++adds_refused;
      record("Shell_NotifyIcon add not taken " + std::to_string(adds_refused) + ": the taskbar is not ready");
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    BOOL added = real_notify_icon(message, data);
    record(std::string("Shell_NotifyIcon add ") + (added ? "done" : "failed"));
    return added;
  }
  if (message == NIM_DELETE) record("Shell_NotifyIcon delete");
  return real_notify_icon(message, data);
}

// The slot of `function` (imported from `dll`) in the program's import table.
void** import_slot(const char* dll, const char* function) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return nullptr;
  for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + desc->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<char*>(by_name->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

}  // namespace

void install_shell_hooks() {
  if (real_notify_icon || !option("tray-add-fails")) return;
  void** slot = import_slot("shell32.dll", "Shell_NotifyIconW");
  if (!slot) return record("UNIMPLEMENTED tray-add-fails: the program imports no Shell_NotifyIconW");
  DWORD was = 0;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was);
  real_notify_icon = reinterpret_cast<NotifyIcon>(*slot);
  *slot = reinterpret_cast<void*>(&notify_icon);
  VirtualProtect(slot, sizeof *slot, was, &was);
}

}  // namespace standin
