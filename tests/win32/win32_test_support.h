// Shared pieces of the Win32 tests: a real App over the Win32 backend, a
// message pump, and a Window stub around a plain HWND (a WebView2 runtime is
// not available under Wine, a top-level window is).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/app.h"
#include "platform/native_backend.h"
#include "win32.window_intents.h"

namespace ostrel::win32_test {

// An identifier of its own per test program, so that runs never share data.
std::string test_identifier(const std::string& name);

std::unique_ptr<platform::App> make_app(const std::string& identifier, platform::AppBuilder builder = {});

// Dispatches this thread's messages until `done` holds or `timeout` passed.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A plain top-level window standing in for the web view window.
class HwndWindow : public platform::Window {
 public:
  HwndWindow();
  ~HwndWindow() override;
  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status minimize() override { return ok(); }
  Status maximize() override { return ok(); }
  Status unmaximize() override { return ok(); }
  Result<bool> is_maximized() override { return false; }
  Status set_focus() override { return ok(); }
  Status set_always_on_top(bool) override { return ok(); }
  Status set_decorations(bool) override { return ok(); }
  Status set_shadow(bool) override { return ok(); }
  Status set_background_color(platform::Rgba) override { return ok(); }
  Status set_webview_background_color(platform::Rgba) override { return ok(); }
  Status destroy() override { return ok(); }
  Status set_opacity(double value) override { return platform::win32::set_window_opacity(hwnd_, value); }
  Status bring_to_front() override {
    platform::win32::bring_window_to_front(hwnd_);
    return ok();
  }
  void* native_handle() override { return hwnd_; }
  Status navigate(const std::string&) override { return ok(); }
  Status eval(const std::string& script) override;
  Status set_zoom(double) override { return ok(); }
  Status print() override { return ok(); }
  void get_cookies(std::function<void(Result<std::vector<platform::EngineCookie>>)> done) override {
    done(make_error("no web view"));
  }
  void set_cookies(std::vector<platform::CookieToSet>, std::function<void(platform::CookieSetOutcome)> done) override {
    done(make_error("no web view"));
  }
  void delete_cookie(const platform::EngineCookie&, std::function<void(Status)> done) override {
    done(make_error("no web view"));
  }
  void clear_browsing_data(std::function<void(Status)> done) override { done(make_error("no web view")); }

  HWND hwnd() const { return hwnd_; }
  std::vector<std::string> scripts;

 private:
  std::string label_ = "main";
  HWND hwnd_ = nullptr;
};

// The helper program built beside the tests (tests/win32/helper.cpp).
std::wstring helper_program();

// Runs a program with a command line, waits, returns its exit code (or -1).
int run_and_wait(const std::wstring& command_line, DWORD timeout_ms = 60000);

std::string read_file(const std::wstring& path);

}  // namespace ostrel::win32_test
