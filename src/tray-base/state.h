// The tray layer's settings record, its file and its shared state.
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

namespace ostrel::tray_base {

using ExtraItems = std::vector<std::pair<std::string, std::string>>;  // (id, label)

struct TrayBaseConfig {
  std::string app_name = "App";
  std::string settings_file = "settings.json";
  ExtraItems extra_items;
  std::string main_window_label = "main";
  std::map<std::string, nlohmann::json> defaults;
  bool show_hide_items = true;
  bool always_on_top_item = true;
  bool auto_show = true;
};

struct PersistedSettings {
  double opacity = 1.0;
  bool always_on_top = false;                   // "alwaysOnTop"
  bool start_minimised = false;                 // "startMinimised"
  std::optional<nlohmann::json> window_bounds;  // "windowBounds", carried through
  std::map<std::string, nlohmann::json> extra;  // every other key, byte order
};

struct TrayBaseState {
  std::string app_name;
  std::filesystem::path settings_path;
  std::string main_window_label;
  bool show_hide_items = true;
  bool always_on_top_item = true;
  bool auto_show = true;

  std::mutex settings_mutex;  // held across a settings-file write
  PersistedSettings settings;

  std::mutex extra_items_mutex;
  ExtraItems extra_items;

  std::mutex hook_mutex;
  std::shared_ptr<std::function<void()>> before_quit_hook;

  TrayEvents events;
};

// Registered beside TrayBaseState; true while the process is on its way out.
struct QuittingFlag {
  std::atomic<bool> value{false};
};

// The application's data folder: roaming application data joined with the
// application identifier. Error: the platform's text.
Result<std::filesystem::path> app_data_dir(platform::App& app);

Status init_tray_base(platform::App& app, TrayBaseConfig config);
Result<PersistedSettings> load_settings(const std::filesystem::path& path,
                                        const std::map<std::string, nlohmann::json>& defaults);
Status save_settings(const std::filesystem::path& path, const PersistedSettings& settings);
double normalize_opacity(double value);
nlohmann::json settings_to_json(const PersistedSettings& settings);  // null when it fails
std::string settings_to_text(const PersistedSettings& settings);     // the file's bytes
// The file's text as a record; nothing when it is not a readable settings file
// (not JSON, not an object, a key given twice, a known key of the wrong type).
std::optional<PersistedSettings> parse_settings_text(std::string_view text);

// Convenience for readers: the quitting flag's value (false when unregistered).
bool is_quitting(platform::App& app);
void set_quitting(platform::App& app, bool value);

}  // namespace ostrel::tray_base
