#include "badge.h"

#include <algorithm>
#include <cmath>

#include "translation.h"

namespace ostrel::platform {

std::string badge_text(std::int64_t count) {
  if (count <= 0) return "";
  if (count > 99) return "99+";
  return std::to_string(count);
}

BadgeLayout badge_layout(int icon_size, std::string_view text, double ink_em) {
  BadgeLayout b;
  if (icon_size <= 0 || text.empty()) return b;
  const double size = icon_size;
  // Half the icon's height (whole pixels, for sharp edges), but never less
  // than a digit needs to be read at the smallest panel sizes.
  b.height = std::min(size, std::max(9.0, std::round(size * 0.5)));
  b.font_px = b.height * 0.82;
  if (ink_em <= 0) ink_em = 0.6 * static_cast<double>(text.size());
  // Red left and right of the text, so that it never touches the edge.
  const double room = std::max(3.0, b.height * 0.3);
  // A panel icon of 20 pixels or more keeps its upper left and most of its
  // width; below that the number needs the whole width to be read at all.
  const double widest = size >= 20 ? std::round(size * 0.85) : size;
  if (ink_em * b.font_px + room > widest) b.font_px = (widest - room) / ink_em;
  b.width = std::clamp(std::round(ink_em * b.font_px + room), b.height, widest);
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
