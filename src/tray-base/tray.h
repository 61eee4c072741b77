// Tray icon "main-tray" and its menu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "state.h"
#include "tray_presence.h"
#include "tray_quit.h"

namespace ostrel::tray_base {

Status build_tray(platform::App& app, TrayBase& tray, std::optional<std::string> tooltip);
platform::Menu build_menu(TrayBase& tray);
Status refresh_menu(platform::App& app, TrayBase& tray);
void handle_tray_icon_event(platform::App& app, TrayBase& tray, const platform::TrayIconEvent& event);
void handle_menu_event(platform::App& app, TrayBase& tray, const std::string& id);

}  // namespace ostrel::tray_base
