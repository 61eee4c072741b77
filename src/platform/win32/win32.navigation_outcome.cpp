#include "win32.navigation_outcome.h"

#include "win32.com.h"

namespace ostrel::platform::win32 {

LoadFailureKind failure_kind(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadFailureKind::certificate;
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return LoadFailureKind::no_network;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return LoadFailureKind::name_not_resolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return LoadFailureKind::timed_out;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT: return LoadFailureKind::connection_failed;
    default: return LoadFailureKind::other;
  }
}

NavigationOutcome navigation_outcome(ICoreWebView2NavigationCompletedEventArgs* args) {
  NavigationOutcome outcome;
  if (!args) return outcome;
  ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationCompletedEventArgs2, &args2))) {
    int status = 0;
    if (SUCCEEDED(args2->get_HttpStatusCode(&status))) outcome.http_status = status;
  }
  BOOL success = TRUE;
  if (FAILED(args->get_IsSuccess(&success)) || success) return outcome;
  // An HTTP error status also counts as no success; its document came, and
  // the status tells what it is.
  if (outcome.http_status >= 100) return outcome;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  (void)args->get_WebErrorStatus(&status);  // unknown when the runtime does not say
  if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
    outcome.replaced = true;
    return outcome;
  }
  outcome.web_error = static_cast<int>(status);
  outcome.failed = failure_kind(status);
  return outcome;
}

}  // namespace ostrel::platform::win32
