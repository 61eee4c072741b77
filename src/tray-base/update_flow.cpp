#include "update_flow.h"

#include <chrono>
#include <cstdio>

#include "ostrel/build_config.h"
#include "core/diag_log.h"
#include "platform/translation.h"
#include "core/thread.h"
#include "core/timing.h"
#include "tray-base/state.h"
#include "tray-base/tray_quit.h"
#include "update_messages.h"

namespace ostrel::tray_base {
namespace {

constexpr auto check_interval = std::chrono::hours(24);

// The process's own arguments, without the program path in front.
std::vector<std::string> own_arguments(platform::App& app) {
  const auto& args = app.args();
  if (args.empty()) return {};
  return std::vector<std::string>(args.begin() + 1, args.end());
}

Result<std::unique_ptr<updater::Updater>> make_updater(platform::App& app, TrayBase& tray) {
  if (tray.make_updater) return tray.make_updater(app);
  return make_default_updater(app);
}

void emit_update_status(TrayBase& tray, const std::string& status, const std::optional<std::string>& detail) {
  tray.events.update_status(UpdateStatus{status, detail});
}

}  // namespace

Result<std::unique_ptr<updater::Updater>> make_default_updater(platform::App& app) {
  auto settings = updater::settings_from_build_config();
  if (!settings) return settings.error();
  return updater::Updater::create(std::move(*settings), updater::this_running_copy(own_arguments(app)),
                                  updater::make_default_http_client(), updater::make_default_installer_launcher());
}

void show_update_dialog(platform::App& app, const std::string& title, const std::string& body) {
  // Never waits: the box is shown by the UI thread whenever it gets there.
  auto posted =
      app.post([&app, title, body] { log_failure(app.message_box(title, body), "[updater] show a message"); });
  log_failure(posted, "[updater] show a message");
}

void check_for_updates(platform::App& app, TrayBase& tray, bool manual) {
  // The run uses the application from here on: none once the runs are stopped.
  auto pass = tray.update_runs.enter();
  if (!pass) return;
  // A run ended by the stop tells no one: the application is going.
  auto stopped = [&pass](const std::string& what) {
    if (!pass->stop_token().stop_requested()) return false;
    log_line("[updater] stopped: " + what);
    return true;
  };
  const std::string name = tray.app_name;
  if (tray.update_running.exchange(true)) {
    // The run under way answers for this request too: a user who asked is
    // told, a periodic check simply waits for its next turn.
    if (!manual) return;
    log_line("[updater] a check is already running: this request joins it");
    tray.update_watched.store(true);
    if (!tray.update_join_told.exchange(true))  // once per run, however often the user asks
      show_update_dialog(app, platform::translate("{name} — Check for Updates", {{"name", name}}),
                         platform::translate("A check for updates is already running. Its result will be shown "
                                             "when it is done."));
    return;
  }
  tray.update_watched.store(manual);
  tray.update_join_told.store(false);
  struct RunDone {
    std::atomic<bool>& running;
    ~RunDone() { running.store(false); }
  } done{tray.update_running};
  // Whether the user waits for this run's outcome: asked for it, or joined it.
  auto watched = [&tray] { return tray.update_watched.load(); };
  const std::string current = std::string(build_config::version);
  const std::string check_title = platform::translate("{name} — Check for Updates", {{"name", name}});
  // The cause stays as the updater words it, under a sentence of the user's language.
  auto could_not_check = [](const std::string& cause) {
    return platform::translate("Could not check for updates.\n\n{cause}", {{"cause", cause}});
  };

  auto made = make_updater(app, tray);
  if (!made) {
    log_line("[updater] unavailable: " + made.message());
    if (watched())
      show_update_dialog(app, check_title, could_not_check(plain_update_error(UpdateStep::set_up, made.error())));
    emit_update_status(tray, "error", made.message());
    return;
  }
  auto& updater = **made;
  updater.stop_on(pass->stop_token());

  if (watched()) emit_update_status(tray, "checking", std::nullopt);
  auto checked = updater.check();
  if (!checked) {
    if (stopped(checked.message())) return;
    log_line("[updater] check failed: " + checked.message());
    if (watched())
      show_update_dialog(app, check_title, could_not_check(plain_update_error(UpdateStep::check, checked.error())));
    emit_update_status(tray, "error", checked.message());
    return;
  }
  if (!*checked) {
    if (watched())
      show_update_dialog(app, platform::translate("{name} — Up to Date", {{"name", name}}),
                         platform::translate("You're running the latest version ({version}).", {{"version", current}}));
    emit_update_status(tray, "uptodate", current);
    return;
  }

  const auto& release = **checked;
  log_line("[updater] found " + current + " -> " + release.version + ", downloading…");
  if (watched()) {
    show_update_dialog(app, platform::translate("{name} — Update Available", {{"name", name}}),
                       platform::translate("Version {version} is available (you have {current}).\n\n"
                                           "Downloading and installing…",
                                           {{"version", release.version}, {"current", current}}));
  } else {
    emit_update_status(tray, "available", release.version);
  }

  // The program goes on as usual until an installer has actually started:
  // only then is it quitting, and the session saved (bounded) before it ends.
  auto prepare_exit = [&app, &tray] {
    tray.quitting.store(true);
    run_before_quit_hook(tray, false);
    remove_tray_icon(app);
  };
  auto installed = updater.download_and_install(release, prepare_exit);
  if (!installed) {
    if (stopped(installed.message())) return;
    log_line("[updater] install failed: " + installed.message());
    if (watched())
      show_update_dialog(app, platform::translate("{name} — Update Failed", {{"name", name}}),
                         platform::translate("Could not install the update.\n\n{cause}",
                                             {{"cause", plain_update_error(UpdateStep::install, installed.error())}}));
    emit_update_status(tray, "error", installed.message());
    return;
  }
  if (*installed == updater::InstallOutcome::opened_by_desktop) {
    // The desktop's installer asks the user and installs; this copy keeps
    // running until the user restarts it.
    show_update_dialog(
        app, platform::translate("{name} — Restart After Installing", {{"name", name}}),
        platform::translate("Version {version} has been verified and opened in your package installer.\n\n"
                            "Once the installation has finished, quit {name} and start it again.",
                            {{"version", release.version}, {"name", name}}));
  }
}

void check_updates_now(platform::App& app, TrayBase& tray) {
  // An independent run per click.
  log_failure(spawn_thread("update-check", [&app, &tray] { check_for_updates(app, tray, true); }),
              "[updater] start a check");
}

void start_update_checks(platform::App& app, TrayBase& tray) {
  auto started = spawn_thread("updater", [&app, &tray] {
    // No checks once the program is on its way out or the runs are stopped:
    // the application may be gone by the time the next one would start.
    while (!tray.quitting.load() && !tray.update_runs.stopped()) {
      check_for_updates(app, tray, false);
      sleep_for(check_interval);
    }
  });
  log_failure(started, "[updater] start the periodic checks");
}

}  // namespace ostrel::tray_base
