// Which cookies belong to the service, and the form they are stored in.
#include "cookie_store.h"
#include "ostrel/build_config.h"
#include "core/timing.h"
#include "service_hosts.h"
#include "url.h"

namespace ostrel::base {
namespace {

// Session cookies and expired saved cookies live on for 180 days.
constexpr std::int64_t keep_seconds = 15552000;

std::string url_for(std::string_view domain, std::string_view path) {
  return "https://" + std::string(strip_leading_dots(domain)) + (path.empty() ? "/" : std::string(path));
}

std::int64_t kept_expiry() {
  std::int64_t now = now_unix_seconds();
  return now < 0 ? keep_seconds : now + keep_seconds;
}

}  // namespace

bool is_service_domain(std::string_view host_or_domain) {
  std::string host = ascii_lower(strip_leading_dots(host_or_domain));
  if (host.empty()) return false;
  for (const auto& root : cookie_root_domains()) {
    if (root.empty()) continue;
    if (host == root) return true;
    if (host.size() > root.size() && host.ends_with(root) && host[host.size() - root.size() - 1] == '.') return true;
  }
  return false;
}

std::string normalize_cookie_domain(std::string_view domain) {
  std::string lower = ascii_lower(domain);
  if (lower.starts_with('.')) return lower;
  for (const auto& root : cookie_root_domains())
    if (!root.empty() && lower == root) return "." + lower;
  return lower;
}

bool is_auth_cookie(std::string_view name) {
  for (auto auth : {build_config::auth_cookie_webauth, build_config::auth_cookie_session})
    if (ascii_lower(name) == ascii_lower(auth)) return true;
  return false;
}

bool fits_cookie_limit(std::string_view name, std::string_view value) {
  return name.size() <= max_cookie_bytes && value.size() <= max_cookie_bytes - name.size();
}

std::optional<StoredCookie> cookie_from_engine(const platform::EngineCookie& cookie) {
  if (!cookie.domain || !fits_cookie_limit(cookie.name, cookie.value)) return std::nullopt;
  std::string_view domain = *cookie.domain;
  if (domain.starts_with('.')) domain.remove_prefix(1);
  if (!is_service_domain(domain)) return std::nullopt;

  StoredCookie stored;
  stored.domain = normalize_cookie_domain(domain);
  stored.path = cookie.path.value_or("/");
  stored.expiration_date = cookie.expires ? *cookie.expires : kept_expiry();
  stored.url = url_for(stored.domain, stored.path);
  stored.name = cookie.name;
  stored.value = cookie.value;
  stored.secure = cookie.secure.value_or(true);
  stored.http_only = cookie.http_only.value_or(false);
  switch (cookie.same_site) {
    case platform::SameSite::strict: stored.same_site = "strict"; break;
    case platform::SameSite::none: stored.same_site = "no_restriction"; break;
    case platform::SameSite::lax:
    case platform::SameSite::unreported: stored.same_site = "lax"; break;
  }
  return stored;
}

void normalize_after_read(std::vector<StoredCookie>& records) {
  std::int64_t now = now_unix_seconds();
  for (auto& record : records) {
    record.domain = normalize_cookie_domain(record.domain);
    if (record.path.empty()) record.path = "/";
    if (record.url.empty()) record.url = url_for(record.domain, record.path);
    // Saved cookies must never reach the web view already expired.
    if (now >= 0 ? record.expiration_date <= now : record.expiration_date <= 0) record.expiration_date = kept_expiry();
  }
}

}  // namespace ostrel::base
