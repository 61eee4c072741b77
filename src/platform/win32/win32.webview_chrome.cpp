// The window-control bar's presses, carried to the host as web messages: the
// runtime runs a page's beforeunload handler before it reports a navigation,
// so a bar that navigated to its reserved path would ask "Leave site?" over
// an unsaved draft and lose the press when the user stays.
#include "win32.strings.h"
#include "win32.webview.h"

namespace ostrel::platform::win32 {
namespace {

// Trusted primary presses on the bar's buttons in the top frame, taken
// before the bar's own handlers (which would navigate): one message per
// press, with the bar's 250 ms debounce. The host checks the sender.
constexpr const wchar_t* press_script =
    LR"js((function () {
  if (window.top !== window || !window.chrome || !window.chrome.webview) return;
  var post = window.chrome.webview.postMessage.bind(window.chrome.webview);
  var names = { 'refresh': true, 'minimize': true, 'maximize': true, 'close': true,
                'back-to-mail': true, 'open-in-browser': true };
  var last = 0;
  function onPress(event) {
    if (!event.isTrusted) return;
    if (typeof event.button === 'number' && event.button !== 0) return;
    var target = event.target;
    if (!target || typeof target.closest !== 'function') return;
    var button = target.closest('[data-action]');
    var root = document.getElementById('ostrel-win-chrome');
    if (!button || !root || !root.contains(button)) return;
    var name = button.getAttribute('data-action');
    if (!Object.prototype.hasOwnProperty.call(names, name)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var now = Date.now();
    if (now - last < 250) return;
    last = now;
    post(name);
  }
  window.addEventListener('pointerdown', onPress, true);
  window.addEventListener('click', onPress, true);
})();)js";

}  // namespace

Status WebViewHost::install_chrome_messages() {
  if (!options_.on_chrome_message) return ok();
  if (auto added = add_script(press_script); !added) return added;
  EventRegistrationToken token;
  // Raised for the top-level document's messages only; frames have events of their own.
  HRESULT hr = webview_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler, IID_ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            LPWSTR source = nullptr;
            LPWSTR text = nullptr;
            if (FAILED(args->get_Source(&source))) return S_OK;
            std::string from = take_co_string(source);
            // Anything but a plain string is not a press.
            if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
            options_.on_chrome_message(from, take_co_string(text));
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "WebMessageReceived: " + hresult_text(hr));
  return ok();
}

}  // namespace ostrel::platform::win32
