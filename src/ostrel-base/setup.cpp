#include "setup.h"

#include <cmath>
#include <limits>
#include <memory>
#include <system_error>

#include "compose.h"
#include "main_window.h"
#include "recovery.h"
#include "core/diag_log.h"
#include "core/startup_trace.h"
#include "platform/translation.h"
#include "region.h"
#include "session.h"
#include "session_state.h"
#include "shortcuts.h"
#include "start_address.h"
#include "tray-base/state.h"
#include "tray-base/tray.h"
#include "tray-base/window_state.h"

namespace ostrel::base {
namespace {

tray_base::TrayBaseConfig tray_config(const ShellConfig& config) {
  tray_base::TrayBaseConfig c;
  c.app_name = config.display_name;
  c.extra_items = {{tray_base::TrayAction::refresh, platform::translate("Refresh")},
                   {tray_base::TrayAction::sign_out, platform::translate("Sign Out")}};
  c.defaults = {{"opacity", 1.0}};
  c.show_hide_items = false;
  c.always_on_top_item = false;
  c.self_updater = config.self_updater;
  return c;
}

Result<Url> parse_start_url(const std::string& text) {
  if (auto url = parse_url(text)) return *url;
  if (auto url = parse_url("https://" + text)) return *url;
  return make_error(ErrorKind::invalid_input, "start address: cannot parse " + text);
}

// The window always starts fully opaque, whatever was saved.
void reset_saved_opacity(tray_base::TrayBase& tray) {
  std::lock_guard lock(tray.settings_mutex);
  if (std::fabs(tray.settings.opacity - 1.0) <= std::numeric_limits<double>::epsilon()) return;
  tray.settings.opacity = 1.0;
  log_failure(tray_base::save_settings(tray.settings_path, tray.settings), "[settings] save");
}

}  // namespace

Status setup(platform::App& app, Shell& shell, const ShellConfig& config, std::string_view start_page_html) {
  auto& tray = shell.tray;
  if (auto ready = tray_base::init_tray_base(app, tray, tray_config(config)); !ready) return ready;

  auto parsed = parse_start_url(config.start_url);
  if (!parsed) return parsed.error();
  auto start = std::make_shared<StartAddress>(choose_start_address(tray, *parsed));

  auto data_dir = web_view_data_dir(app);
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);

  auto window = app.create_window(main_window_options(app, shell, config, start_page_html, data_dir, start));
  if (!window) return window.error();
  startup_mark("main window built");
  shell.session.cookie_watch.set_notices((*window)->reports_cookie_changes());
  watch_for_recovery(app, shell.recovery);
  finish_main_window_look(**window);
  apply_saved_zoom(app, tray);

  if (auto tray_built = tray_base::build_tray(app, tray, config.display_name); !tray_built) return tray_built;
  tray_base::apply_initial_state(app, tray);
  startup_mark("window state applied");
  reset_saved_opacity(tray);
  tray_base::apply_opacity(app, tray, 1.0);
  log_failure((*window)->set_decorations(false), "[window] no system frame");
  log_failure((*window)->set_shadow(true), "[window] shadow");
  tray_base::set_before_quit_hook(tray, [&app, &shell] { save_main_window_session(app, shell); });

  // A mailto: link given at this launch: the first load is its compose
  // page, shown even when the program would start hidden.
  Url first = start->get();
  bool composing = false;
  if (auto compose = compose_address_for(config.mailto)) {
    if (auto parsed = parse_url(*compose)) {
      first = *parsed;
      composing = true;
      tray_base::show_main_window(app, tray);
    }
  }
  // The region a saved sign-in belongs to is read from the cookie file by
  // the restore's thread: the window is up while a large file is read.
  auto follow_region = [&app, &tray, start, composing]() -> std::optional<Url> {
    auto moved = follow_cookie_region(app, tray, *start);
    return composing ? std::nullopt : moved;
  };
  if (auto restoring = start_session_restore(app, shell, *window, first, follow_region); !restoring)
    return make_error(restoring.kind(), "session restore: " + restoring.message());

  tray.events.action.connect(
      [&app, &shell, start](tray_base::TrayAction action) { handle_tray_action(app, shell, start, action); });
  return {};
}

}  // namespace ostrel::base
