// The find bar's decisions, the same on every backend that draws a bar of
// its own: what a step does while the bar is closed, when the count changes,
// what Escape, Enter and an empty field do. A backend gives it the engine's
// find and the bar's looks and hands it what the user does; UI thread only.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "types.h"

namespace ostrel::platform {

// The engine's find as the bar drives it.
class FindEngine {
 public:
  virtual ~FindEngine() = default;
  // A new search for `text` from the top of the page, every match
  // highlighted, case ignored. The engine answers once with
  // FindBar::search_started(search, ...) and tells the number of matches
  // from then on with FindBar::matches_counted.
  virtual Status start_search(const std::string& text, unsigned search) = 0;
  // The next or previous match of the search under way, wrapping around.
  virtual Status step_search(bool forward) = 0;
  // Ends the search under way and clears its highlights.
  virtual Status stop_search() = 0;
};

// What the user sees of the bar.
class FindBarView {
 public:
  virtual ~FindBarView() = default;
  virtual void show_bar(bool shown) = 0;
  // Keyboard focus into the field, its text selected so that typing replaces it.
  virtual void focus_field() = 0;
  virtual void focus_page() = 0;
  // `none_found`: a search found nothing; the field says so too.
  virtual void show_count(const std::string& text, bool none_found) = 0;
};

// Enter is the next match, Shift+Enter the previous one, Escape closes the
// bar; other keys are the field's or the window's shortcuts'.
std::optional<FindStep> find_field_step(const KeyPress& key);

class FindBar {
 public:
  FindBar(FindEngine& engine, FindBarView& view);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // A step asked for by a shortcut or a button of the bar. A step while the
  // bar is closed or its field empty opens it; one while the engine has not
  // yet started the search is taken once it has.
  Status run(FindStep asked);
  // The field's text changed: a new search, or none for an empty field.
  Status field_changed(const std::string& text);
  // A key pressed in the field; true when the bar took it (find_field_step).
  bool field_key(const KeyPress& key);

  // The engine's answers. Counts of a search the bar no longer waits for
  // (an older text, a closed bar) change nothing.
  void search_started(unsigned search, const Status& result);
  void matches_counted(int matches);
  // The engine's find is gone with its web view: the bar closes without it.
  void engine_lost();

  bool shown() const { return shown_; }
  const std::string& text() const { return text_; }

 private:
  Status search();
  Status step(bool forward);
  Status close();

  FindEngine& engine_;
  FindBarView& view_;
  std::string text_;
  bool shown_ = false;
  bool live_ = false;     // a search was started and not stopped
  bool pending_ = false;  // ... and the engine has not yet answered its start
  unsigned search_ = 0;   // the latest search's number
  int queued_steps_ = 0;  // steps asked for while pending: forward minus back
};

}  // namespace ostrel::platform
