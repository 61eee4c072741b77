// The window-control bar's presses, carried to the host as web messages: the
// runtime runs a page's beforeunload handler before it reports a navigation,
// so a bar that navigated to its reserved path would ask "Leave site?" over
// an unsaved draft and lose the press when the user stays.
#include "win32.strings.h"
#include "win32.webview.h"

namespace ostrel::platform::win32 {
namespace {

// The shell's press script, called with the runtime's message channel as it
// is when the document starts; the host checks each message's sender.
std::wstring press_script_with_channel(const std::string& press_script) {
  return L"(" + widen(press_script) +
         L")(window.chrome && window.chrome.webview ? "
         L"window.chrome.webview.postMessage.bind(window.chrome.webview) : null);";
}

}  // namespace

Status WebViewHost::install_chrome_messages() {
  if (!options_.on_chrome_message || options_.chrome_press_script.empty()) return ok();
  if (auto added = add_script(press_script_with_channel(options_.chrome_press_script)); !added) return added;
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
