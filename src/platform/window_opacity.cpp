#include "window_opacity.h"

#include <algorithm>
#include <cmath>

namespace ostrel::platform {

std::uint8_t opacity_to_alpha(double value) {
  if (std::isnan(value)) return 255;
  double scaled = std::clamp(value * 255.0, 0.0, 255.0);
  return static_cast<std::uint8_t>(std::lround(scaled));
}

}  // namespace ostrel::platform
