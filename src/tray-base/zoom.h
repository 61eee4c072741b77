// Page zoom: the steps the shortcuts move through, and the level kept in the
// settings file under a key of its own.
#pragma once

#include <string_view>

#include "platform/app.h"
#include "state.h"

namespace ostrel::tray_base {

inline constexpr std::string_view zoom_key = "zoomLevel";
inline constexpr double min_zoom = 0.5;
inline constexpr double max_zoom = 3.0;

enum class ZoomChange { in, out, reset };

// A stored or computed level inside [min_zoom, max_zoom]; 1.0 for a value
// that is not a finite number.
double clamp_zoom(double level);
// The next step from `current` (which need not be a step itself).
double next_zoom(double current, ZoomChange change);

// The saved level (1.0 without one, or when it is not a number).
double saved_zoom(TrayBase& tray);
// Changes the saved level by one step, writes the settings file and returns
// the new level.
double change_saved_zoom(TrayBase& tray, ZoomChange change);

}  // namespace ostrel::tray_base
