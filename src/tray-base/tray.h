// Tray icon "main-tray", its menu, the quit sequence and the before-quit hook.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace ostrel::tray {

inline constexpr std::string_view tray_id = "main-tray";

Status build_tray(platform::App& app, std::optional<std::string> tooltip);
Result<platform::Menu> build_menu(platform::App& app);
Status refresh_menu(platform::App& app);
// Whether the tray icon is on screen now, so that a hidden window can be
// shown again from it. UI thread.
bool tray_reachable(platform::App& app);
void handle_tray_icon_event(platform::App& app, const platform::TrayIconEvent& event);
void handle_menu_event(platform::App& app, const std::string& id);
void quit(platform::App& app);
void exit_application(platform::App& app);
void set_before_quit_hook(platform::App& app, std::function<void()> hook);
void run_before_quit_hook(platform::App& app, bool take);
// Runs `work` on a thread called `name` and waits for it at most 5 seconds:
// the bound every save on the way out gets.
void run_within_quit_limit(const std::string& name, std::function<void()> work);

}  // namespace ostrel::tray
