#include "find_bar.h"

#include "core/diag_log.h"
#include "find_text.h"

namespace ostrel::platform {

std::optional<FindStep> find_field_step(const KeyPress& key) {
  if (key.ctrl || key.alt || key.super) return std::nullopt;
  if (key.key == "Return" || key.key == "KP_Enter") return key.shift ? FindStep::previous : FindStep::next;
  if (key.key == "Escape" && !key.shift) return FindStep::close;
  return std::nullopt;
}

FindBar::FindBar(FindEngine& engine, FindBarView& view) : engine_(engine), view_(view) {}

Status FindBar::run(FindStep asked) {
  switch (asked) {
    case FindStep::open:
      if (shown_) {
        view_.focus_field();
        return ok();
      }
      shown_ = true;
      view_.show_bar(true);
      view_.focus_field();
      // The last text is searched again: closing ended its search.
      return text_.empty() ? ok() : search();
    case FindStep::next: return step(true);
    case FindStep::previous: return step(false);
    case FindStep::close: return close();
  }
  return ok();
}

Status FindBar::step(bool forward) {
  if (!shown_ || text_.empty()) return run(FindStep::open);
  if (!live_) return search();
  if (pending_) {
    queued_steps_ += forward ? 1 : -1;
    return ok();
  }
  return engine_.step_search(forward);
}

Status FindBar::close() {
  if (!shown_) return ok();
  shown_ = false;
  view_.show_bar(false);
  view_.focus_page();
  if (!live_) return ok();
  live_ = false;
  pending_ = false;
  queued_steps_ = 0;
  return engine_.stop_search();
}

Status FindBar::field_changed(const std::string& text) {
  if (text == text_) return ok();
  text_ = text;
  if (!text_.empty()) return search();
  view_.show_count(find_count_text(false, 0), false);
  if (!live_) return ok();
  live_ = false;
  pending_ = false;
  queued_steps_ = 0;
  return engine_.stop_search();
}

bool FindBar::field_key(const KeyPress& key) {
  auto asked = find_field_step(key);
  if (!asked) return false;
  log_failure(run(*asked), "[find] key in the find field");
  return true;
}

// The count on screen stays until the new search has one: no flicker while typing.
Status FindBar::search() {
  ++search_;
  live_ = true;
  pending_ = true;
  queued_steps_ = 0;
  auto started = engine_.start_search(text_, search_);
  if (!started) {
    live_ = false;
    pending_ = false;
    view_.show_count(find_count_text(false, 0), false);
  }
  return started;
}

void FindBar::search_started(unsigned search, const Status& result) {
  if (search != search_ || !pending_) return;
  pending_ = false;
  if (!result) {
    live_ = false;
    queued_steps_ = 0;
    view_.show_count(find_count_text(false, 0), false);
    log_failure(result, "[find] search");
    return;
  }
  for (; queued_steps_ > 0; --queued_steps_) log_failure(engine_.step_search(true), "[find] next match");
  for (; queued_steps_ < 0; ++queued_steps_) log_failure(engine_.step_search(false), "[find] previous match");
}

void FindBar::matches_counted(int matches) {
  if (!shown_ || !live_ || pending_) return;
  unsigned count = matches > 0 ? static_cast<unsigned>(matches) : 0;
  view_.show_count(find_count_text(true, count), count == 0);
}

void FindBar::engine_lost() {
  live_ = false;
  pending_ = false;
  queued_steps_ = 0;
  if (!shown_) return;
  shown_ = false;
  view_.show_bar(false);
}

}  // namespace ostrel::platform
