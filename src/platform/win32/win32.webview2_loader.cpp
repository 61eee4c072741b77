#include "win32.webview2_loader.h"

#include "win32.strings.h"

namespace ostrel::platform::win32 {

namespace {
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::wstring program_folder() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  std::wstring folder(path, n);
  auto slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}
}  // namespace

Status create_webview2_environment(const std::wstring& user_data_folder,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Only the loader beside the program: never one found on the search path.
  static HMODULE loader = LoadLibraryExW((program_folder() + L"WebView2Loader.dll").c_str(), nullptr,
                                         LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader) return make_error("WebView2Loader.dll: " + last_error_text());
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return make_error("WebView2Loader.dll: " + last_error_text());
  HRESULT hr = create(nullptr, user_data_folder.c_str(), nullptr, handler);
  if (FAILED(hr)) return make_error("WebView2 runtime: " + hresult_text(hr));
  return ok();
}

}  // namespace ostrel::platform::win32
