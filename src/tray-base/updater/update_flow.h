// The update check and install flow, periodic and on demand.
#pragma once

#include <optional>
#include <string>

#include "platform/app.h"

namespace ostrel::tray {

void start_update_checks(platform::App& app);  // thread "updater": now, then every 24 h
void check_updates_now(platform::App& app);    // a user-initiated check, returns at once
void check_for_updates(platform::App& app, bool manual);
void emit_update_status(platform::App& app, const std::string& status, const std::optional<std::string>& detail);
void show_update_dialog(platform::App& app, const std::string& title, const std::string& body);

}  // namespace ostrel::tray
