#include "compose.h"

#include "core/diag_log.h"
#include "mailto_link.h"
#include "ostrel/build_config.h"
#include "window_labels.h"

namespace ostrel::base {

std::optional<std::string> compose_address_for(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  if (auto checked = check_mailto(*link); !checked) {
    log_line("[ostrel] ignored " + checked.message());
    return std::nullopt;
  }
  auto url = compose_url(build_config::compose_url_template, build_config::service_domain, *link);
  if (!url) {
    log_line("[ostrel] ignored mailto: " + url.message());
    return std::nullopt;
  }
  return *url;
}

void open_compose(platform::App& app, const std::optional<std::string>& link) {
  auto address = compose_address_for(link);
  if (!address) return;
  auto posted = app.post([&app, address = *address] {
    auto window = app.get_window(main_window_label);
    if (!window) return;
    if (auto loaded = window->navigate(address); !loaded) log_line("[ostrel] compose: " + loaded.message());
  });
  if (!posted) log_line("[ostrel] compose: " + posted.message());
}

}  // namespace ostrel::base
