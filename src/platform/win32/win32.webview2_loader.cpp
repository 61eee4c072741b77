#include "win32.webview2_loader.h"

#include "ostrel/build_config.h"
#include "core/program_path.h"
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
  if (!loader)
    return make_error(ErrorKind::unavailable, "a file of the program, WebView2Loader.dll, is missing or damaged (" +
                                                  last_error_text() + "); install " +
                                                  std::string(build_config::product_name) + " again");
  auto create = reinterpret_cast<CreateEnvironment>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return make_error(ErrorKind::platform, "WebView2Loader.dll: " + last_error_text());
  HRESULT hr = create(nullptr, user_data_folder.c_str(), nullptr, handler);
  // What the loader answers when it finds no runtime on the machine.
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
    return make_error(ErrorKind::unavailable, "the WebView2 Runtime is not installed on this computer; get it from " +
                                                  std::string(build_config::webview2_runtime_url) +
                                                  ", install it and start " + std::string(build_config::product_name) +
                                                  " again");
  if (FAILED(hr)) return make_error(ErrorKind::platform, "the WebView2 Runtime could not start: " + hresult_text(hr));
  return ok();
}

}  // namespace ostrel::platform::win32
