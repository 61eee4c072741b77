// How a main-frame navigation of WebView2 ended, in the portable terms: the
// HTTP status of its document, or why no document came.
#pragma once

#include <optional>

#include "platform/types.h"
#include "win32.webview2.h"

namespace ostrel::platform::win32 {

struct NavigationOutcome {
  int http_status = 0;                    // 0: no HTTP answer (or an older runtime that does not tell)
  std::optional<LoadFailureKind> failed;  // the navigation ended without a document of the service's
  int web_error = 0;                      // the runtime's error status, for the log
  bool replaced = false;                  // cancelled for another navigation: nothing to report
};

NavigationOutcome navigation_outcome(ICoreWebView2NavigationCompletedEventArgs* args);

// The runtime's error status in the portable terms.
LoadFailureKind failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status);

}  // namespace ostrel::platform::win32
