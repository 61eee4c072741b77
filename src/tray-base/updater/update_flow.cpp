#include "update_flow.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "ostrel/build_config.h"
#include "platform/diag_log.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "tray-base/state.h"
#include "tray-base/tray_quit.h"

namespace ostrel::tray_base {
namespace {

constexpr auto kCheckInterval = std::chrono::hours(24);
constexpr const char* kRestartTitle = "Restart After Installing";

std::string display_name(platform::App& app) {
  if (auto state = app.try_state<TrayBaseState>()) return state->app_name;
  return std::string(build_config::product_name);
}

// The process's own arguments, without the program path in front.
std::vector<std::string> own_arguments(platform::App& app) {
  const auto& args = app.args();
  if (args.empty()) return {};
  return std::vector<std::string>(args.begin() + 1, args.end());
}

Result<std::unique_ptr<updater::Updater>> make_updater(platform::App& app) {
  if (auto factory = app.try_state<UpdaterFactory>(); factory && factory->make) return factory->make(app);
  return make_default_updater(app);
}

}  // namespace

Result<std::unique_ptr<updater::Updater>> make_default_updater(platform::App& app) {
  auto settings = updater::settings_from_build_config();
  if (!settings) return settings.error();
  return updater::Updater::create(std::move(*settings), updater::this_running_copy(own_arguments(app)),
                                  updater::make_default_http_client(), updater::make_default_installer_launcher());
}

void emit_update_status(platform::App& app, const std::string& status, const std::optional<std::string>& detail) {
  if (auto events = tray_events(app)) events->update_status(UpdateStatus{status, detail});
}

void show_update_dialog(platform::App& app, const std::string& title, const std::string& body) {
  // Never waits: the box is shown by the UI thread whenever it gets there.
  auto posted = app.post(
      [&app, title, body] { platform::log_failure(app.message_box(title, body), "[updater] show a message"); });
  platform::log_failure(posted, "[updater] show a message");
}

void check_for_updates(platform::App& app, bool manual) {
  const std::string name = display_name(app);
  const std::string current = std::string(build_config::version);
  const std::string check_title = name + " — Check for Updates";

  auto made = make_updater(app);
  if (!made) {
    platform::log_line("[updater] unavailable: " + made.message());
    if (manual) show_update_dialog(app, check_title, "Could not check for updates.\n\n" + made.message());
    emit_update_status(app, "error", made.message());
    return;
  }
  auto& updater = **made;

  if (manual) emit_update_status(app, "checking", std::nullopt);
  auto checked = updater.check();
  if (!checked) {
    platform::log_line("[updater] check failed: " + checked.message());
    if (manual) show_update_dialog(app, check_title, "Could not check for updates.\n\n" + checked.message());
    emit_update_status(app, "error", checked.message());
    return;
  }
  if (!*checked) {
    if (manual) show_update_dialog(app, name + " — Up to Date", "You're running the latest version (" + current + ").");
    emit_update_status(app, "uptodate", current);
    return;
  }

  const auto& release = **checked;
  platform::log_line("[updater] found " + current + " -> " + release.version + ", downloading…");
  if (manual) {
    show_update_dialog(
        app, name + " — Update Available",
        "Version " + release.version + " is available (you have " + current + ").\n\nDownloading and installing…");
  } else {
    emit_update_status(app, "available", release.version);
  }

  // The program goes on as usual until an installer has actually started:
  // only then is it quitting, and the session saved (bounded) before it ends.
  auto prepare_exit = [&app] {
    set_quitting(app, true);
    run_before_quit_hook(app, false);
  };
  auto installed = updater.download_and_install(
      release, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, prepare_exit);
  if (!installed) {
    platform::log_line("[updater] install failed: " + installed.message());
    if (manual)
      show_update_dialog(app, name + " — Update Failed", "Could not install the update.\n\n" + installed.message());
    emit_update_status(app, "error", installed.message());
    return;
  }
  if (*installed == updater::InstallOutcome::opened_by_desktop) {
    // The desktop's installer asks the user and installs; this copy keeps
    // running until the user restarts it.
    show_update_dialog(app, name + " — " + kRestartTitle,
                       "Version " + release.version + " has been verified and opened in your package installer.\n\n" +
                           "Once the installation has finished, quit " + name + " and start it again.");
  }
}

void check_updates_now(platform::App& app) {
  // An independent run per click.
  platform::log_failure(spawn_thread("update-check", [&app] { check_for_updates(app, true); }),
                        "[updater] start a check");
}

void start_update_checks(platform::App& app) {
  auto started = spawn_thread("updater", [&app] {
    // No checks once the program is on its way out: the application may be
    // gone by the time the next one would start.
    while (!is_quitting(app)) {
      check_for_updates(app, false);
      timing::sleep_for(kCheckInterval);
    }
  });
  platform::log_failure(started, "[updater] start the periodic checks");
}

}  // namespace ostrel::tray_base
