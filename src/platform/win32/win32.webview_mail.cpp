// What the mail features need of the web view: its title (the unread count),
// the answer to notification permission requests and the page's
// notifications, shown natively.
#include "win32.strings.h"
#include "win32.webview.h"

namespace ostrel::platform::win32 {
namespace {

// One string property: `get` is the getter's call with its out-parameter.
template <class Get>
std::string text_of(Get get) {
  LPWSTR text = nullptr;
  return SUCCEEDED(get(&text)) ? take_co_string(text) : std::string();
}

}  // namespace

Status WebViewHost::install_mail_features() {
  EventRegistrationToken token;
  HRESULT hr = S_OK;
  if (options_.on_title_changed) {
    hr = webview_->add_DocumentTitleChanged(
        make_handler<ICoreWebView2DocumentTitleChangedEventHandler, IID_ICoreWebView2DocumentTitleChangedEventHandler>(
            [this](ICoreWebView2* sender, IUnknown*) -> HRESULT {
              LPWSTR title = nullptr;
              HRESULT got = sender->get_DocumentTitle(&title);
              if (SUCCEEDED(got)) options_.on_title_changed(take_co_string(title));
              return S_OK;
            })
            .Get(),
        &token);
    if (FAILED(hr)) return make_error(ErrorKind::platform, "DocumentTitleChanged: " + hresult_text(hr));
  }

  // The service's origins are allowed, every other one denied; the runtime
  // keeps the answer in the profile, so the service is not asked again.
  // Other permissions keep the runtime's own prompt.
  hr = webview_->add_PermissionRequested(
      make_handler<ICoreWebView2PermissionRequestedEventHandler, IID_ICoreWebView2PermissionRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PERMISSION_KIND kind;
            if (FAILED(args->get_PermissionKind(&kind)) || kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS)
              return S_OK;
            std::string url = text_of([&](LPWSTR* out) { return args->get_Uri(out); });
            bool allowed = !url.empty() && options_.may_notify && options_.may_notify(url);
            args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "PermissionRequested: " + hresult_text(hr));

  // Runtimes before NotificationReceived show the page's notifications
  // themselves; only the granted origins can send any.
  ComPtr<ICoreWebView2_24> webview24;
  if (!options_.on_web_notification || FAILED(webview_->QueryInterface(IID_ICoreWebView2_24, &webview24))) return ok();
  hr = webview24->add_NotificationReceived(
      make_handler<ICoreWebView2NotificationReceivedEventHandler, IID_ICoreWebView2NotificationReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NotificationReceivedEventArgs* args) -> HRESULT {
            // Handled in every case: the runtime's own display would bypass the checks.
            args->put_Handled(TRUE);
            ComPtr<ICoreWebView2Notification> notification;
            if (FAILED(args->get_Notification(&notification)) || !notification) return S_OK;
            WebNotification note;
            note.origin = text_of([&](LPWSTR* out) { return args->get_SenderOrigin(out); });
            note.title = text_of([&](LPWSTR* out) { return notification->get_Title(out); });
            note.body = text_of([&](LPWSTR* out) { return notification->get_Body(out); });
            note.tag = text_of([&](LPWSTR* out) { return notification->get_Tag(out); });
            auto show = options_.on_web_notification(note);
            if (!show || !present_notification_) return S_OK;
            auto clicked = options_.on_web_notification_clicked;
            auto shown = present_notification_(show->title, show->body, [notification, clicked](bool was_clicked) {
              if (!was_clicked) {
                notification->ReportClosed();
                return;
              }
              // The page hears the click first, so it can open the message.
              notification->ReportClicked();
              if (clicked) clicked();
            });
            if (shown) notification->ReportShown();
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "NotificationReceived: " + hresult_text(hr));
  return ok();
}

}  // namespace ostrel::platform::win32
