#include "tray.h"

#include <string_view>

#include "ostrel/build_config.h"
#include "core/diag_log.h"
#include "platform/translation.h"
#include "spelling.h"
#include "state.h"
#include "update_flow.h"
#include "window_state.h"

namespace ostrel::tray_base {
namespace {

platform::MenuItem item(std::string id, std::string label, bool enabled = true) {
  return {platform::MenuItemKind::item, std::move(id), std::move(label), enabled, false, {}};
}
platform::MenuItem check_item(std::string id, std::string label, bool checked) {
  return {platform::MenuItemKind::check, std::move(id), std::move(label), true, checked, {}};
}
platform::MenuItem separator() { return {platform::MenuItemKind::separator, "", "", true, false, {}}; }

void toggle_always_on_top(platform::App& app, TrayBase& state) {
  bool on;
  {
    std::lock_guard lock(state.settings_mutex);
    on = state.settings.always_on_top = !state.settings.always_on_top;
    log_failure(save_settings(state.settings_path, state.settings), "[settings] save");
  }
  set_main_window_always_on_top(app, state, on);
  log_failure(refresh_menu(app, state), "[tray] menu");
}

void toggle_start_minimised(platform::App& app, TrayBase& state) {
  bool on;
  {
    std::lock_guard lock(state.settings_mutex);
    on = state.settings.start_minimised = !state.settings.start_minimised;
    log_failure(save_settings(state.settings_path, state.settings), "[settings] save");
  }
  sync_launch_at_login(app, state);
  if (!on) show_main_window_async(app, state);
  log_failure(refresh_menu(app, state), "[tray] menu");
}

}  // namespace

platform::Menu build_menu(TrayBase& tray) {
  PersistedSettings settings;
  {
    std::lock_guard lock(tray.settings_mutex);
    settings = tray.settings;
  }
  platform::Menu menu;
  menu.push_back(item("show", platform::translate("Show {name}", {{"name", tray.app_name}})));
  if (tray.show_hide_items) menu.push_back(item("hide", platform::translate("Hide {name}", {{"name", tray.app_name}})));
  menu.push_back(separator());
  if (tray.always_on_top_item)
    menu.push_back(check_item("always-on-top", platform::translate("Always on Top"), settings.always_on_top));
  menu.push_back(check_item("start-minimised", platform::translate("Start Minimised"), settings.start_minimised));
  if (auto spelling = spelling_menu(tray)) menu.push_back(std::move(*spelling));

  ExtraItems extras;
  {
    std::lock_guard lock(tray.extra_items_mutex);
    extras = tray.extra_items;
  }
  if (!extras.empty()) {
    menu.push_back(separator());
    for (auto& [action, label] : extras) menu.push_back(item(tray_action_menu_id(action), label));
  }
  menu.push_back(separator());
  if (tray.self_updater) menu.push_back(item("check-updates", platform::translate("Check for Updates")));
  menu.push_back(
      item("version", platform::translate("Version {version}", {{"version", build_config::version}}), false));
  menu.push_back(item("quit", platform::translate("Quit")));
  return menu;
}

Status build_tray(platform::App& app, TrayBase& tray, std::optional<std::string> tooltip) {
  if (!tooltip) tooltip = tray.app_name;
  const auto& icon = app.default_window_icon();
  if (!icon) return make_error(ErrorKind::invalid_input, "build tray: the application has no default window icon");

  platform::TrayOptions options;
  options.id = std::string(tray_id);
  // Panels group and remember items by this: the application, not a name of ours.
  options.desktop_id = app.identifier();
  options.icon = *icon;
  options.tooltip = *tooltip;
  options.menu = build_menu(tray);
  options.menu_on_left_click = false;  // the right button opens the menu
  options.on_menu = [&app, &tray](const std::string& id) { handle_menu_event(app, tray, id); };
  options.on_icon = [&app, &tray](const platform::TrayIconEvent& event) { handle_tray_icon_event(app, tray, event); };
  auto created = app.create_tray(std::move(options));
  if (!created) return created.error();

  if (tray.self_updater) start_update_checks(app, tray);
  return {};
}

Status refresh_menu(platform::App& app, TrayBase& tray) {
  auto icon = app.tray_by_id(tray_id);
  if (!icon) return {};
  return icon->set_menu(build_menu(tray));
}

void handle_tray_icon_event(platform::App& app, TrayBase& tray, const platform::TrayIconEvent& event) {
  using Kind = platform::TrayIconEvent::Kind;
  if (event.button != platform::MouseButton::left) return;
  bool left_release = event.kind == Kind::click && event.state == platform::ButtonState::up;
  if (left_release || event.kind == Kind::double_click) show_main_window_async(app, tray);
}

void handle_menu_event(platform::App& app, TrayBase& tray, const std::string& id) {
  if (id == "show") return show_main_window_async(app, tray);
  if (id == "hide") return hide_main_window_async(app, tray);
  if (id == "quit") return quit(app, tray);
  if (id == "check-updates" && tray.self_updater) {
    return check_updates_now(app, tray);
  }
  if (auto action = tray_action_of_menu_id(id)) {
    tray.events.action(*action);
    return;
  }
  if (id == "always-on-top") return toggle_always_on_top(app, tray);
  if (id == "start-minimised") return toggle_start_minimised(app, tray);
  if (handle_spelling_choice(app, tray, id)) log_failure(refresh_menu(app, tray), "[tray] menu");
}

}  // namespace ostrel::tray_base
