#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/diag_log.h"
#include "window_state.h"

namespace ostrel::tray_base {
namespace {

// Shortest text that reads back to the same value; whole numbers have no
// fraction ("1", "0.35").
std::string shortest_decimal(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "1";
  return std::string(buffer, end);
}

}  // namespace

std::string page_opacity_script(std::optional<double> value) {
  if (!value) return "document.documentElement.style.opacity = '';";
  return "document.documentElement.style.opacity = '" + shortest_decimal(*value) + "';";
}

void apply_opacity(platform::App& app, TrayBase& tray, double value) {
  double clamped = std::clamp(value, 0.0, 1.0);
  auto window = find_main_window(app, tray);
  if (!window) return;
  // The page's own opacity is the fallback where the system has no window
  // alpha; clear it when the native one took, so the two never multiply.
  auto script = page_opacity_script(window->set_opacity(clamped) ? std::nullopt : std::optional<double>(clamped));
  log_failure(window->eval(script), "[window] page opacity");
}

}  // namespace ostrel::tray_base
