// "settings.json" on disk: load with repair, save whole.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <system_error>

#include "core/diag_log.h"
#include "core/durable_file.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "state.h"

namespace ostrel::tray_base {
namespace {

namespace fs = std::filesystem;

Result<std::string> read_text(const fs::path& path) {
  auto text = read_whole_file(path, max_settings_file_bytes);
  if (!text) return text.error();
  if (!is_valid_utf8(*text))
    return make_error(ErrorKind::invalid_input,
                      "read " + path.filename().string() + ": stream did not contain valid UTF-8");
  return text;
}

PersistedSettings fresh_settings(const std::map<std::string, nlohmann::json>& defaults) {
  PersistedSettings settings;
  for (const auto& [key, value] : defaults) {
    if (key == "opacity") {
      if (value.is_number()) settings.opacity = normalize_opacity(value.get<double>());
    } else if (key == "alwaysOnTop") {
      settings.always_on_top = value.is_boolean() && value.get<bool>();
    } else if (key == "startMinimised") {
      settings.start_minimised = value.is_boolean() && value.get<bool>();
    } else if (key == "windowBounds") {
      settings.window_bounds = value;
    } else {
      settings.extra[key] = value;
    }
  }
  return settings;
}

// Keeps a settings file that cannot be used aside and says so on the
// diagnostic log.
void keep_aside(const fs::path& path, const std::string& reason) {
  auto kept = keep_aside_as_bad(path);
  std::string line = "[settings] " + path.filename().string() + " unusable (" + reason + "); started from defaults";
  line += !kept ? ", could not keep it: " + kept.message() : ", kept as " + kept->filename().string();
  log_line(line);
}

// All saves of this process share one temporary name.
std::mutex& save_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<PersistedSettings> load_settings(const fs::path& path, const std::map<std::string, nlohmann::json>& defaults) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (!ec && fs::exists(status)) {
    auto text = read_text(path);
    std::optional<PersistedSettings> parsed;
    if (text) parsed = parse_settings_text(*text);
    if (parsed) {
      double normalized = normalize_opacity(parsed->opacity);
      if (std::abs(parsed->opacity - normalized) > std::numeric_limits<double>::epsilon()) {
        parsed->opacity = normalized;
        log_failure(save_settings(path, *parsed), "[settings] save");
      }
      return std::move(*parsed);
    }
    // Unreadable or not a settings file: a start must not hang on it, and what
    // it held (keys of other parts too) stays beside it for the user.
    keep_aside(path, text ? "not a settings file" : text.message());
  }
  auto settings = fresh_settings(defaults);
  if (auto saved = save_settings(path, settings); !saved) return saved.error();
  return settings;
}

Status save_settings(const fs::path& path, const PersistedSettings& settings) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error(ErrorKind::platform, "create folder: " + ec.message());
  }
  std::string text = settings_to_text(settings);

  // A crash or a power cut leaves the previous file, never half of one.
  std::lock_guard lock(save_mutex());
  return write_file_atomically(path, text);
}

}  // namespace ostrel::tray_base
