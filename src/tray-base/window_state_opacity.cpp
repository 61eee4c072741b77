#include <algorithm>
#include <charconv>
#include <cmath>

#include "window_state.h"

namespace ostrel::tray {
namespace {

std::uint8_t opacity_to_alpha(double value) {
  // A value that is not a number must not leave an invisible window behind.
  if (std::isnan(value)) return 255;
  double scaled = std::clamp(value * 255.0, 0.0, 255.0);
  return static_cast<std::uint8_t>(std::lround(scaled));  // halves away from zero
}

// Shortest text that reads back to the same value; whole numbers have no
// fraction ("1", "0.35").
std::string shortest_decimal(double value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "1";
  return std::string(buffer, end);
}

}  // namespace

bool apply_native_opacity(platform::Window& window, double value) {
  auto* native = window.native();
  if (!native) return false;
  auto alpha = opacity_to_alpha(value);
  long long style = native->ex_style();
  bool layered = (style & platform::NativeWindow::ws_ex_layered) != 0;
  if (alpha == 255) {
    // A layered window costs composition work; drop the style when opaque.
    if (layered) {
      (void)native->set_ex_style(style & ~platform::NativeWindow::ws_ex_layered);
      (void)native->refresh_frame();
    }
    return true;
  }
  if (!layered) {
    (void)native->set_ex_style(style | platform::NativeWindow::ws_ex_layered);
    (void)native->refresh_frame();
  }
  return native->set_layered_alpha(alpha);
}

std::string page_opacity_script(std::optional<double> value) {
  if (!value) return "document.documentElement.style.opacity = '';";
  return "document.documentElement.style.opacity = '" + shortest_decimal(*value) + "';";
}

void apply_opacity(platform::App& app, double value) {
  double clamped = std::clamp(value, 0.0, 1.0);
  auto window = find_main_window(app);
  if (!window) return;
  // The page's own opacity is the fallback where the system has no window
  // alpha; clear it when the native one took, so the two never multiply.
  if (apply_native_opacity(*window, clamped))
    (void)window->eval(page_opacity_script(std::nullopt));
  else
    (void)window->eval(page_opacity_script(clamped));
}

}  // namespace ostrel::tray
