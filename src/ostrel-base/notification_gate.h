// Which web notifications reach the desktop, and as what: a page may send
// any number of any size, the desktop gets a few readable ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace ostrel::base {

inline constexpr std::size_t notification_title_limit = 200;
inline constexpr std::size_t notification_body_limit = 1000;

// Text cut at a UTF-8 character boundary to at most `limit` bytes, "…"
// added when cut; control characters other than line breaks become blanks.
std::string shorten_notification_text(std::string_view text, std::size_t limit);

// Rate limit with coalescing: up to `burst` notifications per `window_ms`
// are shown as they come; beyond that, one at most every `replace_gap_ms`
// takes the place of the last one shown (the desktop shows one bubble that
// changes), and the rest are dropped.
class NotificationGate {
 public:
  struct Limits {
    std::size_t burst = 3;
    std::int64_t window_ms = 10'000;
    std::int64_t replace_gap_ms = 1'000;
  };
  NotificationGate() = default;
  explicit NotificationGate(Limits limits) : limits_(limits) {}

  // `fallback_title` stands in for an empty title. Nothing: dropped.
  std::optional<platform::NotificationToShow> admit(const platform::WebNotification& note,
                                                    std::string_view fallback_title, std::int64_t now_ms);

 private:
  Limits limits_;
  std::deque<std::int64_t> shown_;  // times of the separate ones in the window
  std::optional<std::int64_t> last_replaced_;
};

}  // namespace ostrel::base
