// The tray layer's set-up: data folder, settings.
#include <system_error>

#include "ostrel/build_config.h"
#include "core/diag_log.h"
#include "core/owner_only.h"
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

Status init_tray_base(platform::App& app, TrayBase& tray, TrayBaseConfig config) {
  fs::path folder = settings_folder(app);
  // A failure here is left to the load below to report.
  std::error_code ignored;
  const bool created = fs::create_directories(folder, ignored);
  // The folder also holds the saved session and the web view's data: only its
  // owner may enter it or read what it holds, also where an older version
  // left it open to others.
  // (Never the working folder taken in its place: that one is not ours.)
  if (app_data_dir(app)) {
    auto restricted = restrict_to_owner(folder);
    if (restricted && *restricted && !created)
      log_line("[ostrel] the data folder was open to other users, now only its owner's: " + folder.string());
    log_failure(restricted, "[ostrel] data folder");
  }
  fs::path settings_path = folder / settings_file_name;

  auto loaded = load_settings(settings_path, config.defaults);
  if (!loaded) return loaded.error();

  tray.app_name = std::move(config.app_name);
  tray.settings_path = std::move(settings_path);
  tray.show_hide_items = config.show_hide_items;
  tray.always_on_top_item = config.always_on_top_item;
  tray.self_updater = config.self_updater;
  tray.dictionaries = app.spelling_dictionaries();
  {
    std::lock_guard lock(tray.settings_mutex);
    tray.settings = std::move(*loaded);
  }
  {
    std::lock_guard lock(tray.extra_items_mutex);
    tray.extra_items = std::move(config.extra_items);
  }
  return {};
}

}  // namespace ostrel::tray_base
