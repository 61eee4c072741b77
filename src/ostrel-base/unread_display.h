// The unread count from the main page's title onto the tray icon, its
// tooltip and the desktop's launcher or taskbar button.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "change_throttle.h"
#include "platform/app.h"
#include "session_state.h"
#include "unread_count.h"

namespace ostrel::base {

// A busy page may retitle itself many times a second; the desktop hears
// of it at most once per this.
inline constexpr std::chrono::milliseconds unread_quiet_period{250};

// The title pattern of this build and the badge's quiet period.
struct UnreadState {
  // Compiles the pattern; a bad one is logged and counts nothing. The quiet
  // period runs as one of `session_state`'s worker threads, so that the end
  // of the program waits for it as for the others.
  explicit UnreadState(SessionState& session_state);
  SessionState& session;
  std::optional<UnreadTitlePattern> pattern;
  std::mutex mutex;
  ChangeThrottle<std::int64_t> throttle{0};
  std::string window_title;  // the main window's own title, without a count; set before any page loads
  // While the service cannot be reached: the tooltip's line in place of a
  // count, which nobody can know then.
  std::optional<std::string> unreachable;
};

// The main window's title for a count: "Ostrel Mail (3)", or the name alone.
std::string unread_window_title(const std::string& name, std::int64_t count);

// Says in the tray that the service cannot be reached (a line), or clears
// that (nothing); the count comes back with the service's next title. UI thread.
void set_unreachable(platform::App& app, UnreadState& unread, std::optional<std::string> line);

// Title handler of the main web view (UI thread).
void handle_main_title(platform::App& app, UnreadState& unread, const std::string& title);

// The tray tooltip's line for a count: "" for none, else "3 unread".
std::string unread_tooltip_line(std::int64_t count);

}  // namespace ostrel::base
