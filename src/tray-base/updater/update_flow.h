// The update check and install flow, periodic and on demand.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.h"
#include "tray-base/updater/updater.h"

namespace ostrel::tray_base {

void start_update_checks(platform::App& app);  // thread "updater": now, then every 24 h
void check_updates_now(platform::App& app);    // a user-initiated check, returns at once
void check_for_updates(platform::App& app, bool manual);
void emit_update_status(platform::App& app, const std::string& status, const std::optional<std::string>& detail);
void show_update_dialog(platform::App& app, const std::string& title, const std::string& body);

// How the flow obtains its updater. Without this state registered, it is
// made from the build configuration with the platform's HTTP client and
// installer launcher; tests register their own.
struct UpdaterFactory {
  std::function<Result<std::unique_ptr<updater::Updater>>(platform::App&)> make;
};

// The default: build settings, this copy's facts, the platform seams.
Result<std::unique_ptr<updater::Updater>> make_default_updater(platform::App& app);

}  // namespace ostrel::tray_base
