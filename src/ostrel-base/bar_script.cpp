#include "bar_script.h"

#include <charconv>
#include <cmath>

#include "html_text.h"
#include "core/diag_log.h"
#include "platform/translation.h"
#include "scripts/scripts.h"

namespace ostrel::base {
namespace {

// Safe as element text inside a single-quoted script string.
std::string html_in_script(std::string_view text) {
  std::string out;
  for (char c : html_text(text)) {
    if (c == '\\')
      out += "&#92;";
    else
      out += c == '\n' ? ' ' : c;
  }
  return out;
}

}  // namespace

std::string bar_script_in_language(std::string_view script) {
  static constexpr std::string_view links[] = {platform::translatable("Back to mail"),
                                               platform::translatable("Open in browser")};
  std::string out(script);
  for (auto english : links) {
    auto translated = platform::translate(english);
    if (translated == english) continue;
    const std::string from = ">" + std::string(english) + "<";
    auto at = out.find(from);
    if (at != std::string::npos) out.replace(at, from.size(), ">" + html_in_script(translated) + "<");
  }
  return out;
}

std::string bar_zoom_script(double level) {
  if (!std::isfinite(level) || level <= 0) level = 1.0;
  char digits[32];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, level);
  std::string number = ec == std::errc() ? std::string(digits, end) : "1";
  return "window.__ostrelBarZoom && window.__ostrelBarZoom(" + number + ");";
}

void zoom_main_page(platform::Window& window, double level) {
  log_failure(window.set_zoom(level), "[window] zoom");
  log_failure(window.eval(bar_zoom_script(level)), "[window] bar zoom");
}

const std::string& window_chrome_script() {
  static const std::string script = bar_script_in_language(embedded::window_chrome_js);
  return script;
}

}  // namespace ostrel::base
