// The settings fixed when the program is built: one immutable record,
// materialised once at start from the build configuration and the embedded
// assets.
#pragma once

#include <string>

#include "core/result.h"
#include "platform/types.h"

namespace ostrel::app {

// The updater reads its own settings from the build configuration
// (tray_base::updater::settings_from_build_config); the icon files the package installs
// are taken from src/app/icons by the build.
struct BuildSettings {
  std::string product_name;
  std::string version;
  std::string identifier;       // names the application's data folder
  bool self_updater = true;     // off: the distribution updates the program
  std::string start_page_html;  // the embedded "/index.html"
  platform::Icon default_icon;  // window and tray: 128 x 128 PNG, ICO
};

// Error: a setting the program cannot start without is missing.
Result<BuildSettings> materialize_build_settings();

}  // namespace ostrel::app
