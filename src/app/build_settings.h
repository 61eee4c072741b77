// The settings fixed when the program is built: one immutable record,
// materialised once at start from the build configuration and the embedded
// assets.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/types.h"

namespace ostrel::app {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS addresses of the release manifest
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string windows_install_mode;    // "passive"
  bool enabled = true;                 // off: the distribution updates the program
};

struct IconSet {
  std::string png_32, png_128, png_128_2x, icns, ico;
};

struct BuildSettings {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the application's data folder
  std::string author, description, package_name;
  UpdaterSettings updater;
  std::string start_page_html;  // the embedded "/index.html"
  IconSet icons;
  platform::Icon default_icon;  // window and tray
};

// Error: a setting the program cannot start without is missing.
Result<BuildSettings> materialize_build_settings();

}  // namespace ostrel::app
