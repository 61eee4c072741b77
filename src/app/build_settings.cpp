#include "build_settings.h"

#include "assets.h"
#include "ostrel/build_config.h"

namespace ostrel::app {
Result<BuildSettings> materialize_build_settings() {
  BuildSettings s;
  s.product_name = build_config::product_name;
  s.version = build_config::version;
  s.identifier = build_config::app_identifier;
  s.author = "Ostrel Mail developers";
  s.description = "A desktop window for the Ostrel web mail service";
  s.package_name = "ostrel-mail";
  s.updater.endpoints = build_config::split_list(build_config::update_endpoints);
  s.updater.pubkey = build_config::update_pubkey;
  s.updater.windows_install_mode = build_config::update_install_mode;
  s.updater.enabled = build_config::self_updater;
  s.start_page_html = embedded::index_html;
  s.icons = {std::string(embedded::icon_32_png), std::string(embedded::icon_128_png),
             std::string(embedded::icon_128_2x_png), std::string(embedded::icon_icns), std::string(embedded::icon_ico)};
  s.default_icon = {s.icons.png_128, s.icons.ico};

  if (s.product_name.empty()) return make_error(ErrorKind::invalid_input, "build settings: no product name");
  if (s.identifier.empty()) return make_error(ErrorKind::invalid_input, "build settings: no application identifier");
  if (s.start_page_html.empty()) return make_error(ErrorKind::invalid_input, "build settings: no start page");
  if (s.icons.png_128.empty() || s.icons.ico.empty())
    return make_error(ErrorKind::invalid_input, "build settings: no default icon");
  return s;
}

}  // namespace ostrel::app
