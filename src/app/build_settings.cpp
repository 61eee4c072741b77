#include "build_settings.h"

#include "assets.h"
#include "ostrel/build_config.h"

namespace ostrel::app {
Result<BuildSettings> materialize_build_settings() {
  BuildSettings s;
  s.product_name = build_config::product_name;
  s.version = build_config::version;
  s.identifier = build_config::app_identifier;
  s.self_updater = build_config::self_updater;
  s.start_page_html = embedded::index_html;
  s.default_icon = {std::string(embedded::icon_128_png), std::string(embedded::icon_ico)};

  if (s.product_name.empty()) return make_error(ErrorKind::invalid_input, "build settings: no product name");
  if (s.identifier.empty()) return make_error(ErrorKind::invalid_input, "build settings: no application identifier");
  if (s.start_page_html.empty()) return make_error(ErrorKind::invalid_input, "build settings: no start page");
  if (s.default_icon.png.empty() || s.default_icon.ico.empty())
    return make_error(ErrorKind::invalid_input, "build settings: no default icon");
  return s;
}

}  // namespace ostrel::app
