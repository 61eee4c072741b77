#include "win32.folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "win32.strings.h"

namespace ostrel::platform::win32 {

namespace {
Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, const char* name) {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  if (FAILED(hr)) {
    CoTaskMemFree(raw);
    return make_error(ErrorKind::platform, std::string(name) + ": " + hresult_text(hr));
  }
  std::filesystem::path path(raw);
  CoTaskMemFree(raw);
  return path;
}
}  // namespace

Result<std::filesystem::path> roaming_app_data_folder() {
  return known_folder(FOLDERID_RoamingAppData, "RoamingAppData");
}

Result<std::filesystem::path> downloads_folder() { return known_folder(FOLDERID_Downloads, "Downloads"); }

}  // namespace ostrel::platform::win32
