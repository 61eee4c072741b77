// The page's window-control bar reaches the native side by navigating to a
// reserved path followed by the action's name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ostrel/chrome_bar.h"
#include "url.h"

namespace ostrel::base {

inline constexpr std::string_view chrome_action_path = embedded::chrome_bar_action_path;

// back_to_mail and open_in_browser: the bar's offers while the page is on a
// foreign site.
enum class ChromeAction { refresh, minimize, maximize, close, back_to_mail, open_in_browser };

// The action named right after the reserved path (case-sensitive).
std::optional<ChromeAction> parse_chrome_action(const Url& url);
std::optional<ChromeAction> chrome_action_named(std::string_view name);
std::optional<ChromeAction> parse_chrome_action(const std::string& url);

}  // namespace ostrel::base
