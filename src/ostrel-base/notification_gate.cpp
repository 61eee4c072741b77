#include "notification_gate.h"

#include <algorithm>

namespace ostrel::base {
namespace {

// Bytes of the UTF-8 sequence that starts with `lead`; 0 for a stray byte.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

std::string shorten_notification_text(std::string_view text, std::size_t limit) {
  static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
  std::string out;
  out.reserve(std::min(text.size(), limit + ellipsis.size()));
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = sequence_length(c);
    if (n == 0 || i + n > text.size()) {
      ++i;  // not UTF-8: skipped
      continue;
    }
    if (out.size() + n > limit) {
      out += ellipsis;
      return out;
    }
    if (n == 1 && (c < 0x20 || c == 0x7f) && c != '\n')
      out += ' ';
    else
      out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::optional<platform::NotificationToShow> NotificationGate::admit(const platform::WebNotification& note,
                                                                    std::string_view fallback_title,
                                                                    std::int64_t now_ms) {
  while (!shown_.empty() && now_ms - shown_.front() >= limits_.window_ms) shown_.pop_front();

  platform::NotificationToShow show;
  show.title = shorten_notification_text(note.title, notification_title_limit);
  if (show.title.find_first_not_of(' ') == std::string::npos) show.title = std::string(fallback_title);
  show.body = shorten_notification_text(note.body, notification_body_limit);

  if (shown_.size() < limits_.burst) {
    shown_.push_back(now_ms);
    return show;
  }
  if (last_replaced_ && now_ms - *last_replaced_ < limits_.replace_gap_ms) return std::nullopt;
  last_replaced_ = now_ms;
  show.replace_last = true;
  return show;
}

}  // namespace ostrel::base
