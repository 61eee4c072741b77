#include "badge.h"

#include <algorithm>

#include "translation.h"

namespace ostrel::platform {

std::string badge_text(std::int64_t count) {
  if (count <= 0) return "";
  if (count > 99) return "99+";
  return std::to_string(count);
}

BadgeLayout badge_layout(int icon_size, std::string_view text) {
  BadgeLayout b;
  if (icon_size <= 0 || text.empty()) return b;
  const double size = icon_size;
  // Readable at 16 pixels, where a badge over half the icon still leaves
  // the icon recognisable.
  b.height = size * 0.6;
  b.font_px = b.height * 0.72;
  const double per_char = b.font_px * 0.62;
  b.width = std::min(size, std::max(b.height, per_char * static_cast<double>(text.size()) + b.height * 0.4));
  b.x = size - b.width;
  b.y = size - b.height;
  return b;
}

BadgeLayout overlay_badge_layout(int icon_size, std::string_view text) {
  BadgeLayout b;
  if (icon_size <= 0 || text.empty()) return b;
  const double size = icon_size;
  b.width = b.height = size;
  // The same glyph width as above; a tenth of the icon stays free for the round ends.
  b.font_px = std::min(size * 0.72, size * 0.9 / (0.62 * static_cast<double>(text.size())));
  return b;
}

std::string unread_description(std::int64_t count) {
  return count > 0 ? translate("{count} unread", {{"count", std::to_string(count)}}) : std::string();
}

}  // namespace ostrel::platform
