// Zoom, printing and the shortcut keys of the web view.
#include <cmath>

#include "win32.keys.h"
#include "win32.strings.h"
#include "win32.webview.h"

namespace ostrel::platform::win32 {
namespace {

bool held(int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; }

// Levels the runtime reports back may differ from ours in the last digits.
constexpr double same_zoom = 1e-6;

}  // namespace

Status WebViewHost::set_zoom(double factor) {
  if (!controller_) return make_error(ErrorKind::unavailable, "no web view");
  HRESULT hr = controller_->put_ZoomFactor(factor);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "ZoomFactor: " + hresult_text(hr));
  zoom_ = factor;
  return ok();
}

Status WebViewHost::print() {
  if (!webview_) return make_error(ErrorKind::unavailable, "no web view");
  ComPtr<ICoreWebView2_16> webview16;
  HRESULT hr = webview_->QueryInterface(IID_ICoreWebView2_16, &webview16);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "ICoreWebView2_16: " + hresult_text(hr));
  if (FAILED(hr = webview16->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER)))
    return make_error(ErrorKind::platform, "ShowPrintUI: " + hresult_text(hr));
  return ok();
}

namespace {
bool same_press(const KeyPress& a, const KeyPress& b) {
  return a.key == b.key && a.ctrl == b.ctrl && a.shift == b.shift && a.alt == b.alt && a.super == b.super;
}
}  // namespace

// The runtime reports accelerator keys before the page sees them and has no
// way to ask the page first: the program's shortcuts win here. The runtime's
// own zoom stays on only where the host sees nothing else, Ctrl+wheel (see
// install_zoom_wheel); its zoom keys never act, the shortcuts take them first.
Status WebViewHost::install_shortcuts(ICoreWebView2Settings* settings) {
  if (!options_.on_key) return ok();
  settings->put_IsZoomControlEnabled(options_.on_zoom_wheel ? TRUE : FALSE);
  if (auto wheel = install_zoom_wheel(); !wheel) return wheel;
  EventRegistrationToken token;
  HRESULT hr = controller_->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, IID_ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_KEY_EVENT_KIND kind;
            UINT virtual_key = 0;
            if (FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN ||
                FAILED(args->get_VirtualKey(&virtual_key)))
              return S_OK;
            KeyPress key;
            key.shift = held(VK_SHIFT);
            key.ctrl = held(VK_CONTROL);
            key.alt = held(VK_MENU);
            key.super = held(VK_LWIN) || held(VK_RWIN);
            key.key = key_name(virtual_key, key.shift);
            if (key.key.empty()) return S_OK;
            // A held key repeats: a shortcut acts once per press (holding F5
            // or Ctrl+P would reload or print again and again), its repeats
            // are only kept from the page.
            COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
            bool repeat = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
            if (repeat) {
              if (last_shortcut_ && same_press(*last_shortcut_, key)) args->put_Handled(TRUE);
              return S_OK;
            }
            last_shortcut_.reset();
            if (options_.on_key(key)) {
              last_shortcut_ = key;
              args->put_Handled(TRUE);
            }
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "AcceleratorKeyPressed: " + hresult_text(hr));
  return ok();
}

// The wheel goes to the runtime's own window, in its own process; what the
// host hears of Ctrl+wheel is the zoom the runtime then chose. That change is
// taken back at once and becomes one step of the program's own, so the zoom
// is always one of its levels and the saved one. A change without Ctrl is
// the runtime's per-site memory after a navigation: only taken back.
Status WebViewHost::install_zoom_wheel() {
  if (!options_.on_zoom_wheel) return ok();
  EventRegistrationToken token;
  HRESULT hr = controller_->add_ZoomFactorChanged(
      make_handler<ICoreWebView2ZoomFactorChangedEventHandler, IID_ICoreWebView2ZoomFactorChangedEventHandler>(
          [this](ICoreWebView2Controller* sender, IUnknown*) -> HRESULT {
            double now = zoom_;
            if (FAILED(sender->get_ZoomFactor(&now)) || std::fabs(now - zoom_) < same_zoom) return S_OK;
            bool wheel = held(VK_CONTROL) || (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
            sender->put_ZoomFactor(zoom_);
            if (wheel) options_.on_zoom_wheel(now > zoom_ ? 1 : -1);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "ZoomFactorChanged: " + hresult_text(hr));
  return ok();
}

}  // namespace ostrel::platform::win32
