// The unread count from the main page's title onto the tray icon, its
// tooltip and the desktop's launcher or taskbar button.
#pragma once

#include <chrono>
#include <string>

#include "platform/app.h"

namespace ostrel::base {

// A busy page may retitle itself many times a second; the desktop hears
// of it at most once per this.
inline constexpr std::chrono::milliseconds unread_quiet_period{250};

// Title handler of the main web view (UI thread).
void handle_main_title(platform::App& app, const std::string& title);

// The tray tooltip's line for a count: "" for none, else "3 unread".
std::string unread_tooltip_line(std::int64_t count);

}  // namespace ostrel::base
