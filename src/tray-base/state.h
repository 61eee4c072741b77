// The tray layer's settings record, its file, and the one object that holds
// everything the layer keeps while the application runs.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "tray_events.h"
#include "update_runs.h"

namespace ostrel::tray_base::updater {
class Updater;
}

namespace ostrel::tray_base {

using ExtraItems = std::vector<std::pair<TrayAction, std::string>>;  // (action, label)

struct TrayBaseConfig {
  std::string app_name = "App";
  ExtraItems extra_items;
  std::map<std::string, nlohmann::json> defaults;
  bool show_hide_items = true;
  bool always_on_top_item = true;
  bool self_updater = true;  // periodic checks and the "Check for Updates" item
};

// The settings file's name in the application's data folder.
inline constexpr std::string_view settings_file_name = "settings.json";

struct PersistedSettings {
  double opacity = 1.0;
  bool always_on_top = false;                   // "alwaysOnTop"
  bool start_minimised = false;                 // "startMinimised"
  std::optional<nlohmann::json> window_bounds;  // "windowBounds", carried through
  std::map<std::string, nlohmann::json> extra;  // every other key, byte order
};

// When the main window was shown (one per application: the process has one).
struct WindowFlags {
  std::atomic<bool> presented{false};   // shown and not hidden since; follows focus
  std::atomic<bool> ever_shown{false};  // some show completed
  std::atomic<bool> initial_state_applied{false};
};

using MakeUpdater = std::function<Result<std::unique_ptr<updater::Updater>>(platform::App&)>;

// Everything the tray layer keeps while the application runs. The shell
// makes one before the application is built and hands it to every hook and
// call that needs it; init_tray_base fills it. It outlives the event loop:
// threads of this layer reach it until the process ends.
struct TrayBase {
  std::string app_name = "App";
  std::filesystem::path settings_path;
  std::string main_window_label = "main";
  bool show_hide_items = true;
  bool always_on_top_item = true;
  // Off: the program never looks for releases and offers no check.
  bool self_updater = true;

  std::mutex settings_mutex;  // held across a settings-file write
  PersistedSettings settings;

  std::mutex extra_items_mutex;
  ExtraItems extra_items;

  // The engine's installed spelling dictionaries, listed once at start
  // (empty where the engine chooses its languages itself).
  std::vector<std::string> dictionaries;

  std::mutex hook_mutex;
  std::shared_ptr<std::function<void()>> before_quit_hook;

  TrayEvents events;
  WindowFlags window_flags;
  std::atomic<bool> quitting{false};  // the process is on its way out

  // How the update flow obtains its updater: empty means the default one
  // (build settings and the platform's HTTP client and installer launcher).
  MakeUpdater make_updater;
  // An update run (check, download, install) is under way: one at a time,
  // so that repeated requests never download and open the package twice.
  std::atomic<bool> update_running{false};
  std::atomic<bool> update_watched{false};    // a user asked for or during the run: it shows its outcome
  std::atomic<bool> update_join_told{false};  // a request during the run was told it joins
  // The runs use the application: whoever frees it calls update_runs.stop() first.
  UpdateRuns update_runs;
};

// The application's data folder: roaming application data joined with the
// application identifier. Error: the platform's text.
Result<std::filesystem::path> app_data_dir(platform::App& app);

// Loads the settings file and fills `tray`. On an error `tray` is left as it was.
Status init_tray_base(platform::App& app, TrayBase& tray, TrayBaseConfig config);
Result<PersistedSettings> load_settings(const std::filesystem::path& path,
                                        const std::map<std::string, nlohmann::json>& defaults);
Status save_settings(const std::filesystem::path& path, const PersistedSettings& settings);
double normalize_opacity(double value);
nlohmann::json settings_to_json(const PersistedSettings& settings);  // null when it fails
std::string settings_to_text(const PersistedSettings& settings);     // the file's bytes
// The largest settings file read; a larger one is damaged (ours are a few
// hundred bytes) and kept aside unread.
inline constexpr std::size_t max_settings_file_bytes = 1u << 20;
// The file's text as a record; nothing when it is not a readable settings file
// (not JSON, not an object, a key given twice, a known key of the wrong type,
// longer than `max_bytes`).
std::optional<PersistedSettings> parse_settings_text(std::string_view text,
                                                     std::size_t max_bytes = max_settings_file_bytes);

}  // namespace ostrel::tray_base
