// The application origin on WebView2: requests for the reserved host are
// answered from memory, so the start page has an https address of its own
// and nothing of that host ever reaches the network.
#pragma once

#include <string>

#include "core/result.h"
#include "platform/types.h"
#include "win32.com.h"
#include "win32.webview2.h"

namespace ostrel::platform::win32 {

// Answers the host's requests (the start page, and the pages `pages` makes)
// and navigates `webview` to the start page.
Status serve_start_page(ICoreWebView2* webview, ICoreWebView2Environment* environment, std::string html,
                        AppPageMaker pages);

}  // namespace ostrel::platform::win32
