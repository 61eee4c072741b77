#include "region.h"

#include "cookie_store.h"
#include "core/diag_log.h"
#include "service_hosts.h"
#include "tray-base/state.h"

namespace ostrel::base {
namespace {

constexpr const char* preference_key = "ostrelHost";

bool is_cn_domain(std::string_view domain) {
  const auto& roots = cookie_root_domains();
  for (const auto& root : {roots[2], roots[3]}) {
    if (domain == root) return true;
    if (domain.size() > root.size() && domain.ends_with(root) && domain[domain.size() - root.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> canonical_region_host(std::string_view host) {
  auto prepared = ascii_lower(strip_leading_dots(host));
  const auto& domains = cookie_root_domains();
  if (prepared == domains[0] || prepared == global_host()) return global_host();
  if (prepared == domains[2] || prepared == cn_host()) return cn_host();
  return std::nullopt;
}

void save_host_preference(tray_base::TrayBase& tray, std::string_view host) {
  auto canonical = canonical_region_host(host);
  if (!canonical) return;
  std::lock_guard lock(tray.settings_mutex);
  auto& extra = tray.settings.extra;
  auto it = extra.find(preference_key);
  if (it != extra.end() && it->second.is_string() && it->second.get<std::string>() == *canonical) return;
  extra[preference_key] = *canonical;
  if (auto saved = tray_base::save_settings(tray.settings_path, tray.settings); !saved)
    log_line("[ostrel] save host preference: " + saved.message());
}

void clear_host_preference(tray_base::TrayBase& tray) {
  std::lock_guard lock(tray.settings_mutex);
  if (tray.settings.extra.erase(preference_key) == 0) return;
  if (auto saved = tray_base::save_settings(tray.settings_path, tray.settings); !saved)
    log_line("[ostrel] clear host preference: " + saved.message());
}

std::optional<std::string> read_host_preference(tray_base::TrayBase& tray) {
  std::lock_guard lock(tray.settings_mutex);
  auto& extra = tray.settings.extra;
  auto it = extra.find(preference_key);
  if (it == extra.end() || !it->second.is_string()) return std::nullopt;
  return canonical_region_host(it->second.get<std::string>());
}

void update_region(tray_base::TrayBase& tray, StartAddress& start, std::string_view host) {
  auto canonical = canonical_region_host(host);
  if (!canonical) return;
  save_host_preference(tray, *canonical);  // settings lock released before the address lock
  start.move_to_host(*canonical);
}

std::optional<std::string> infer_cn_region(platform::App& app) {
  auto path = locate_cookie_file(app);
  if (!path) return std::nullopt;
  auto records = read_saved_cookies(*path, app_protection(app));
  if (!records) return std::nullopt;
  for (const auto& record : *records) {
    auto domain = ascii_lower(strip_leading_dots(record.domain));
    if (is_cn_domain(domain) && is_auth_cookie(record.name)) return cn_host();
  }
  return std::nullopt;
}

Url choose_start_address(tray_base::TrayBase& tray, const Url& parsed_start) {
  auto chosen = read_host_preference(tray);
  if (!chosen) return parsed_start;
  auto moved = with_host(parsed_start, *chosen);
  return moved ? *moved : parsed_start;
}

std::optional<Url> follow_cookie_region(platform::App& app, tray_base::TrayBase& tray, StartAddress& start) {
  auto chosen = infer_cn_region(app);
  if (!chosen) return std::nullopt;
  auto before = start.get();
  if (!with_host(before, *chosen)) return std::nullopt;  // an address that takes no host
  save_host_preference(tray, *chosen);
  start.move_to_host(*chosen);
  return start.get();
}

}  // namespace ostrel::base
