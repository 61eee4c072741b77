// Our find bar on Windows: a child window at the top right of the main
// window's content, over the web view, with the search field, the match
// count, previous, next and close. It only translates what the user does
// for FindBar, which decides, and shows what FindBar asks.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "platform/find_bar.h"

namespace ostrel::platform::win32 {

class FindBarWindow final : public FindBarView {
 public:
  struct Hooks {
    // The window's shortcuts, for the keys with Ctrl and the function keys
    // the field leaves (F3, Ctrl+G, Ctrl+W, ...); true when one took the key.
    std::function<bool(const KeyPress&)> on_key;
    // Keyboard focus back to the web view.
    std::function<void()> focus_page;
  };

  // A hidden bar in `parent`, `top_margin` logical pixels (the page's own
  // bar) below the top of the content. UI thread.
  static Result<std::unique_ptr<FindBarWindow>> create(HWND parent, FindEngine& engine, double top_margin, Hooks hooks);
  ~FindBarWindow() override;
  FindBarWindow(const FindBarWindow&) = delete;
  FindBarWindow& operator=(const FindBarWindow&) = delete;

  FindBar& bar() { return bar_; }
  // Follows the content's rectangle (client coordinates of the parent) and
  // the DPI of the parent's monitor.
  void place(const RECT& content, UINT dpi);

  void show_bar(bool shown) override;
  void focus_field() override;
  void focus_page() override;
  void show_count(const std::string& text, bool none_found) override;

 private:
  FindBarWindow(HWND parent, FindEngine& engine, double top_margin, Hooks hooks);
  Status make_controls();
  static LRESULT CALLBACK bar_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK field_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool handle_field_key(WPARAM virtual_key);
  void command(int id, int code);
  void draw_button(const DRAWITEMSTRUCT& item) const;
  void apply_dpi(UINT dpi);
  void layout();

  HWND parent_;
  HWND hwnd_ = nullptr;
  HWND field_ = nullptr;
  HWND count_ = nullptr;
  HWND previous_ = nullptr, next_ = nullptr, close_ = nullptr;
  HFONT font_ = nullptr;
  HBRUSH none_found_brush_ = nullptr;
  UINT dpi_ = 0;
  double top_margin_;
  RECT content_{};
  bool none_found_ = false;
  bool swallow_char_ = false;  // the character of a key the bar or a shortcut took
  Hooks hooks_;
  FindBar bar_;
};

}  // namespace ostrel::platform::win32
