// The shell as the program meets it. The notification area at a start at
// login: with "tray-add-fails <count>" in standin-options.txt the first
// <count> icon adds fail as they do while Explorer is not ready; the command
// "taskbar-created" then plays Explorer coming up. Every balloon the icon
// shows is recorded ("Balloon <title> | <text>"). Explorer's window of a
// folder with an item selected is recorded ("SHOpenFolderAndSelectItems
// <path>") instead of opened; an item that is no existing file is refused,
// as Explorer does. The program's own imports of Shell_NotifyIconW and
// SHOpenFolderAndSelectItems are pointed at this file's functions for that.
#include "standin.h"

#include <shellapi.h>
#include <shlobj.h>

namespace standin {

namespace {

using NotifyIcon = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);
NotifyIcon real_notify_icon = nullptr;
int adds_refused = 0;

BOOL WINAPI notify_icon(DWORD message, PNOTIFYICONDATAW data) {
  auto words = option("tray-add-fails");
  if (message == NIM_ADD && words) {
    if (!words->empty() && adds_refused < std::stoi(words->at(0))) {
      ++adds_refused;
      record("Shell_NotifyIcon add not taken " + std::to_string(adds_refused) + ": the taskbar is not ready");
      SetLastError(ERROR_TIMEOUT);
      return FALSE;
    }
    BOOL added = real_notify_icon(message, data);
    record(std::string("Shell_NotifyIcon add ") + (added ? "done" : "failed"));
    return added;
  }
  if (message == NIM_DELETE && words) record("Shell_NotifyIcon delete");
  if (message == NIM_MODIFY && data && (data->uFlags & NIF_INFO))
    record("Balloon " + narrow(data->szInfoTitle) + " | " + narrow(data->szInfo));
  return real_notify_icon(message, data);
}

HRESULT WINAPI open_folder_and_select(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items, DWORD) {
  wchar_t path[MAX_PATH] = L"";
  if (!folder || !SHGetPathFromIDListW(folder, path)) {
    record("VIOLATION SHOpenFolderAndSelectItems: an item without a file system path");
    return E_INVALIDARG;
  }
  // With no children the item itself is selected in its folder: it must be there.
  if (count != 0 || items) {
    record("VIOLATION SHOpenFolderAndSelectItems: children given for a file");
    return E_INVALIDARG;
  }
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    record("SHOpenFolderAndSelectItems refused " + narrow(path));
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  record("SHOpenFolderAndSelectItems " + narrow(path));
  return S_OK;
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
  if (real_notify_icon) return;
  auto point = [](void** slot, void* to) {
    DWORD was = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was);
    void* before = *slot;
    *slot = to;
    VirtualProtect(slot, sizeof *slot, was, &was);
    return before;
  };
  void** slot = import_slot("shell32.dll", "Shell_NotifyIconW");
  if (!slot) return record("UNIMPLEMENTED the program imports no Shell_NotifyIconW");
  real_notify_icon = reinterpret_cast<NotifyIcon>(point(slot, reinterpret_cast<void*>(&notify_icon)));
  if (void** select = import_slot("shell32.dll", "SHOpenFolderAndSelectItems"))
    point(select, reinterpret_cast<void*>(&open_folder_and_select));
}

}  // namespace standin
