// Whether the tray icon is on screen, so that a hidden window can be brought
// back from it.
#pragma once

#include <string_view>

#include "platform/app.h"

namespace ostrel::tray_base {

inline constexpr std::string_view tray_id = "main-tray";

// Whether the tray icon is on screen now. UI thread.
bool tray_reachable(platform::App& app);

}  // namespace ostrel::tray_base
