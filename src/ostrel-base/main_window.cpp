#include "main_window.h"

#include <system_error>

#include "bar_script.h"
#include "crash_reload.h"
#include "download_notice.h"
#include "downloads.h"
#include "navigation.h"
#include "ostrel/chrome_bar.h"
#include "ostrel/build_config.h"
#include "core/diag_log.h"
#include "recovery.h"
#include "scripts/scripts.h"
#include "session.h"
#include "shortcuts.h"
#include "tray-base/spelling.h"
#include "tray-base/state.h"
#include "unread_display.h"
#include "web_notifications.h"
#include "window_labels.h"

namespace ostrel::base {

std::filesystem::path web_view_data_dir(platform::App& app) {
  if (auto dir = tray_base::app_data_dir(app)) return *dir / "webview";
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path("webview") : cwd / "webview";
}

platform::WindowOptions main_window_options(platform::App& app, Shell& shell, const ShellConfig& config,
                                            std::string_view start_page_html, std::filesystem::path data_dir,
                                            const std::shared_ptr<StartAddress>& start) {
  platform::WindowOptions o;
  o.label = std::string(main_window_label);
  o.title = config.display_name;
  o.width = 1280;
  o.height = 800;
  o.resizable = true;
  // Small enough for half a small screen; large enough that the bar's
  // buttons and a usable piece of the mail page stay on screen.
  o.min_width = 480;
  o.min_height = 360;
  o.visible = false;  // shown when the saved window state is applied
  o.start_page_html = start_page_with_notice(std::string(start_page_html), build_config::placeholder_hosts);
  o.user_agent = std::string(main_user_agent);
  o.data_directory = std::move(data_dir);
  o.scripts = {{std::string(embedded::font_substitution_js), true},
               {std::string(embedded::toolbar_hide_js), true},
               {window_chrome_script(), false}};
  platform::App* a = &app;
  Shell* sh = &shell;
  o.on_page_load = [a, sh, start](const std::string& url, platform::PageLoadKind kind) {
    recovery_page_load(*a, sh->recovery, url, kind);
    handle_main_page_load(*a, *sh, start, url, kind);
  };
  o.on_load_failed = [a, sh](const platform::LoadFailure& failure) { recovery_load_failed(*a, sh->recovery, failure); };
  o.on_main_response = [a, sh](const std::string& url, int status) {
    recovery_response(*a, sh->recovery, url, status);
  };
  o.app_pages = [sh, name = config.display_name](std::string_view path) {
    return recovery_page(sh->recovery, path, name);
  };
  o.on_navigation = [a, sh, start](const std::string& url) { return handle_navigation(*a, *sh, start, url); };
  o.on_new_window = [a, sh, start](const std::string& url) { handle_new_window(*a, *sh, start, url); };
  o.on_chrome_press = [a, sh, start](const std::string& name) { handle_chrome_press(*a, *sh, start, name); };
  o.on_chrome_message = [a, sh, start](const std::string& source, const std::string& name) {
    handle_chrome_message(*a, *sh, start, source, name);
  };
  o.chrome_press_script = std::string(embedded::chrome_press_js);
  o.chrome_bar = {embedded::chrome_bar_height, embedded::chrome_bar_button_width, embedded::chrome_bar_buttons};
  o.on_download_requested = [a](const std::string& url, const std::filesystem::path& proposed) {
    return download_target(*a, url, proposed);
  };
  o.on_download_finished = [a, name = config.display_name](
                               const std::string&, const std::optional<std::filesystem::path>& path,
                               platform::DownloadOutcome outcome) { announce_download(*a, name, path, outcome); };
  o.on_content_process_gone = [a, sh, start](const std::string& reason) {
    handle_content_process_gone(*a, sh->crash_reload, sh->session, start, reason);
  };
  o.on_web_view_recreated = [a, sh, start] { handle_web_view_recreated(*a, *sh, start); };
  o.notification_origins = notification_origins();
  o.may_notify = [](const std::string& url) { return is_notification_origin(url); };
  o.on_web_notification = [sh, name = config.display_name](const platform::WebNotification& note) {
    return admit_web_notification(sh->notifications, note, name);
  };
  o.on_web_notification_clicked = [a, sh] { handle_web_notification_click(*a, sh->tray); };
  o.on_cookies_changed = [sh] { sh->session.cookie_watch.changed(); };
  shell.unread.window_title = config.display_name;
  o.on_title_changed = [a, sh](const std::string& title) { handle_main_title(*a, sh->unread, title); };
  o.on_key = [a, sh, start](const platform::KeyPress& key) { return handle_shortcut_key(*a, *sh, start, key); };
  o.on_zoom_wheel = [a, sh](int steps) { handle_zoom_wheel(*a, *sh, steps); };
  o.spell_checking_languages = tray_base::spelling_languages(shell.tray);
  return o;
}

void finish_main_window_look(platform::Window& window) {
  log_failure(window.set_decorations(false), "[window] no system frame");
  log_failure(window.set_shadow(true), "[window] shadow");
  platform::Rgba white{255, 255, 255, 255};
  auto painted = window.set_background_color(white);
  if (painted) painted = window.set_webview_background_color(white);
  log_failure(painted, "[window] white background");
}

}  // namespace ostrel::base
