// One reading of a window opacity for every backend.
#pragma once

#include <cstdint>

namespace ostrel::platform {

// 0..1 as an 8-bit alpha: clamped, rounded halves away from zero; a value
// that is not a number reads as opaque so that no invisible window is left.
std::uint8_t opacity_to_alpha(double value);

}  // namespace ostrel::platform
