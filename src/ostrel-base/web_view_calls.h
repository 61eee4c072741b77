// Web view work from background threads: handed to the UI thread and waited
// for. Never call these on the UI thread (they would wait for themselves).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "url.h"

namespace ostrel::base {

inline constexpr std::chrono::seconds web_view_wait{20};

Status navigate_on_ui(platform::App& app, std::shared_ptr<platform::Window> window, const std::string& address);
Result<std::vector<platform::EngineCookie>> list_cookies_on_ui(platform::App& app,
                                                               std::shared_ptr<platform::Window> window);
// A failed hand-over is an error of kind unavailable ("run on main thread: ...");
// a missing answer gives "cookie set wait: ...".
platform::CookieSetOutcome set_cookies_on_ui(platform::App& app, std::shared_ptr<platform::Window> window,
                                             std::vector<platform::CookieToSet> cookies);
Status delete_cookie_on_ui(platform::App& app, std::shared_ptr<platform::Window> window,
                           const platform::EngineCookie& cookie);
Status clear_browsing_data_on_ui(platform::App& app, std::shared_ptr<platform::Window> window);

// Sends the main window to `address`. Callable from any thread.
void refresh(platform::App& app, const Url& address);

}  // namespace ostrel::base
