// What the desktop does for the program outside its window: a notification
// acted on by a click (the tray's balloon has no buttons), a file shown
// selected in Explorer, a file or folder opened with its handler.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "win32.backend.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {

Status Win32Backend::notify_with_actions(const ActionNotification& note) {
  auto on_action = note.on_action;
  bool clickable = false;
  for (auto& action : note.actions) clickable = clickable || action.id == "default";
  if (!clickable || !on_action) return show_notification(note.title, note.body, {});
  return show_notification(note.title, note.body, [on_action](bool clicked) {
    if (clicked) on_action("default");
  });
}

void Win32Backend::show_in_folder(const std::filesystem::path& file, std::function<void(Status)> done) {
  // Explorer is asked through COM: an apartment on this thread for the call.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  PIDLIST_ABSOLUTE item = nullptr;
  HRESULT hr = SHParseDisplayName(file.wstring().c_str(), nullptr, &item, 0, nullptr);
  if (SUCCEEDED(hr)) {
    hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  if (FAILED(hr)) return done(make_error(ErrorKind::platform, "SHOpenFolderAndSelectItems: " + hresult_text(hr)));
  done(ok());
}

Status Win32Backend::open_path(const std::filesystem::path& path) {
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", path.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return make_error(ErrorKind::platform, "ShellExecuteW: error " + std::to_string(result));
  return ok();
}

}  // namespace ostrel::platform::win32
