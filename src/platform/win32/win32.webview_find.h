// The runtime's find (ICoreWebView2Find) as our find bar drives it, with the
// runtime's own find bar kept hidden. Runtimes before the find interface
// have none: their own find then takes Ctrl+F and F3.
#pragma once

#include <memory>

#include "platform/find_bar.h"
#include "win32.com.h"
#include "win32.webview2.h"

namespace ostrel::platform::win32 {

class WebViewFind final : public FindEngine {
 public:
  WebViewFind() = default;
  WebViewFind(const WebViewFind&) = delete;
  WebViewFind& operator=(const WebViewFind&) = delete;
  ~WebViewFind() override {
    bar_ = nullptr;
    detach(false);
  }

  // Binds the find of `webview`, made by `environment`, once (UI thread).
  // Error (unavailable): the runtime has no find interface, or refused it.
  Status attach(ICoreWebView2* webview, ICoreWebView2Environment* environment);
  // The web view is going (`live`: its calls still answer) or gone; the bar
  // reported to hears that its search ended.
  void detach(bool live);
  // Where the runtime's answers go; nullptr for nowhere.
  void report_to(FindBar* bar) { bar_ = bar; }

  Status start_search(const std::string& text, unsigned search) override;
  Status step_search(bool forward) override;
  Status stop_search() override;

 private:
  void report_count();

  ComPtr<ICoreWebView2Find> find_;
  ComPtr<ICoreWebView2FindOptions> options_;
  EventRegistrationToken count_token_{};
  bool session_ = false;  // started and not stopped: a new text needs a Stop first
  FindBar* bar_ = nullptr;
  // Cleared at detach: a completion coming after it finds nothing to tell.
  std::shared_ptr<bool> bound_;
};

}  // namespace ostrel::platform::win32
