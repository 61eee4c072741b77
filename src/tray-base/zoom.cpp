#include "zoom.h"

#include <array>
#include <cmath>
#include <mutex>

#include "core/diag_log.h"
#include "state.h"

namespace ostrel::tray_base {
namespace {

constexpr std::array<double, 13> steps = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from the file may differ from a step in the last digits.
constexpr double same_level = 1e-6;

double level_in(const PersistedSettings& settings) {
  auto it = settings.extra.find(std::string(zoom_key));
  if (it == settings.extra.end() || !it->second.is_number()) return 1.0;
  return clamp_zoom(it->second.get<double>());
}

}  // namespace

double clamp_zoom(double level) {
  if (!std::isfinite(level)) return 1.0;
  if (level < min_zoom) return min_zoom;
  if (level > max_zoom) return max_zoom;
  return level;
}

double next_zoom(double current, ZoomChange change) {
  current = clamp_zoom(current);
  switch (change) {
    case ZoomChange::reset: return 1.0;
    case ZoomChange::in:
      for (double step : steps)
        if (step > current + same_level) return step;
      return max_zoom;
    case ZoomChange::out:
      for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < current - same_level) return *it;
      return min_zoom;
  }
  return 1.0;
}

double saved_zoom(TrayBase& tray) {
  std::lock_guard lock(tray.settings_mutex);
  return level_in(tray.settings);
}

double change_saved_zoom(TrayBase& tray, ZoomChange change) {
  std::lock_guard lock(tray.settings_mutex);
  double before = level_in(tray.settings);
  double level = next_zoom(before, change);
  auto& stored = tray.settings.extra[std::string(zoom_key)];
  // Unchanged at a limit: the file is left alone.
  if (stored.is_number() && stored.get<double>() == level) return level;
  stored = level;
  log_failure(save_settings(tray.settings_path, tray.settings), "[settings] save");
  return level;
}

}  // namespace ostrel::tray_base
