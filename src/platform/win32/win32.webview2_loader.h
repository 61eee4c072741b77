// WebView2Loader.dll, loaded at run time from the program's folder so that a
// missing loader or runtime is an error value and not a failed process start.
#pragma once

#include <string>

#include "win32.webview2.h"
#include "core/result.h"

namespace ostrel::platform::win32 {

// Starts creating an environment with its user data in `user_data_folder`;
// the handler runs later on this thread.
Status create_webview2_environment(const std::wstring& user_data_folder,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace ostrel::platform::win32
