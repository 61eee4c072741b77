// The tray layer's set-up: data folder, settings, shared state.
#include <system_error>

#include "ostrel/build_config.h"
#include "state.h"

namespace ostrel::tray_base {
namespace {

namespace fs = std::filesystem;

fs::path settings_folder(platform::App& app) {
  if (auto dir = app_data_dir(app)) return *dir;
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec && !cwd.empty()) return cwd;
  return ".";
}

}  // namespace

Result<fs::path> app_data_dir(platform::App& app) {
  auto roaming = app.roaming_data_dir();
  if (!roaming) return roaming.error();
  const std::string& identifier =
      app.identifier().empty() ? std::string(build_config::app_identifier) : app.identifier();
  return *roaming / identifier;
}

Status init_tray_base(platform::App& app, TrayBaseConfig config) {
  fs::path folder = settings_folder(app);
  // The folder also holds the saved session: when we create it, only its
  // owner may enter. A failure here is left to the load below to report.
  std::error_code ignored;
  if (fs::create_directories(folder, ignored)) fs::permissions(folder, fs::perms::owner_all, ignored);
  fs::path settings_path = folder / config.settings_file;

  auto loaded = load_settings(settings_path, config.defaults);
  if (!loaded) return loaded.error();

  auto state = std::make_shared<TrayBaseState>();
  state->app_name = std::move(config.app_name);
  state->settings_path = std::move(settings_path);
  state->main_window_label = std::move(config.main_window_label);
  state->show_hide_items = config.show_hide_items;
  state->always_on_top_item = config.always_on_top_item;
  state->auto_show = config.auto_show;
  state->settings = std::move(*loaded);
  state->extra_items = std::move(config.extra_items);
  app.manage(state);
  app.manage(std::make_shared<QuittingFlag>());
  return {};
}

TrayEvents* tray_events(platform::App& app) {
  auto state = app.try_state<TrayBaseState>();
  return state ? &state->events : nullptr;  // the state lives as long as the application
}

}  // namespace ostrel::tray_base
