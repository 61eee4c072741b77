#include "win32.webview2_loader.h"

#include "platform/program_path.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {

namespace {
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::wstring program_folder() {
  auto program = current_executable();
  if (!program) return std::wstring();
  return program->parent_path().wstring() + L"\\";
}
}  // namespace

Status create_webview2_environment(const std::wstring& user_data_folder,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Only the loader beside the program: never one found on the search path.
  static HMODULE loader = [] {
    auto folder = program_folder();
    if (folder.empty()) return HMODULE(nullptr);  // a bare name would search the path
    return LoadLibraryExW((folder + L"WebView2Loader.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  if (!loader) return make_error(ErrorKind::unavailable, "WebView2Loader.dll: " + last_error_text());
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return make_error(ErrorKind::platform, "WebView2Loader.dll: " + last_error_text());
  HRESULT hr = create(nullptr, user_data_folder.c_str(), nullptr, handler);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "WebView2 runtime: " + hresult_text(hr));
  return ok();
}

}  // namespace ostrel::platform::win32
