// The update check and install flow, periodic and on demand.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.h"
#include "tray-base/state.h"
#include "tray-base/updater/updater.h"

namespace ostrel::tray_base {

// The updater comes from tray.make_updater, or make_default_updater without one.
void start_update_checks(platform::App& app, TrayBase& tray);  // thread "updater": now, then every 24 h
void check_updates_now(platform::App& app, TrayBase& tray);    // a user-initiated check, returns at once
void check_for_updates(platform::App& app, TrayBase& tray, bool manual);
void show_update_dialog(platform::App& app, const std::string& title, const std::string& body);

// The default: build settings, this copy's facts, the platform seams.
Result<std::unique_ptr<updater::Updater>> make_default_updater(platform::App& app);

}  // namespace ostrel::tray_base
