#include "site_bar.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cookie_store.h"
#include "core/diag_log.h"
#include "service_hosts.h"
#include "url.h"

namespace ostrel::base {
namespace {

bool on_signin_host(std::string_view host) {
  auto prepared = ascii_lower(strip_leading_dots(host));
  const auto& hosts = signin_hosts();
  return std::find(hosts.begin(), hosts.end(), prepared) != hosts.end();
}

}  // namespace

std::optional<std::string> foreign_site_host(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) return std::nullopt;
  auto host = parsed->host_name();
  if (!host || is_service_domain(*host) || on_signin_host(*host)) return std::nullopt;
  return ascii_lower(*host);
}

std::string site_bar_script(const std::optional<std::string>& host) {
  // ensure_ascii: also escapes U+2028 and U+2029, which end a line in older scripts.
  std::string value = host ? nlohmann::json(*host).dump(-1, ' ', true) : "null";
  return "window.__ostrelSiteBar && window.__ostrelSiteBar(" + value + ");";
}

void show_site_on_bar(platform::Window& window, SiteState& site, const std::string& url) {
  {
    std::lock_guard lock(site.mutex);
    site.page_url = url;
  }
  log_failure(window.eval(site_bar_script(foreign_site_host(url))), "[ostrel] site bar");
}

std::optional<std::string> foreign_page_url(SiteState& site) {
  std::string url;
  {
    std::lock_guard lock(site.mutex);
    url = site.page_url;
  }
  if (!foreign_site_host(url)) return std::nullopt;
  return url;
}

bool is_foreign_page_shown(SiteState& site, const std::string& source) {
  auto page = foreign_page_url(site);
  if (!page) return false;
  auto shown = parse_url(*page);
  auto from = parse_url(source);
  if (!shown || !from || shown->scheme != from->scheme) return false;
  auto from_host = foreign_site_host(source);
  return from_host && from_host == foreign_site_host(*page) && shown->port == from->port;
}

}  // namespace ostrel::base
