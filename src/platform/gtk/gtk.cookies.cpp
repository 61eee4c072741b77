#include "gtk.cookies.h"

#include <cmath>

namespace ostrel::platform::gtk {

EngineCookie engine_cookie(SoupCookie* cookie) {
  EngineCookie out;
  out.name = soup_cookie_get_name(cookie) ? soup_cookie_get_name(cookie) : "";
  out.value = soup_cookie_get_value(cookie) ? soup_cookie_get_value(cookie) : "";
  if (const char* d = soup_cookie_get_domain(cookie)) out.domain = d;
  if (const char* p = soup_cookie_get_path(cookie)) out.path = p;
  if (GDateTime* expires = soup_cookie_get_expires(cookie)) out.expires = g_date_time_to_unix(expires);
  out.secure = soup_cookie_get_secure(cookie) != FALSE;
  out.http_only = soup_cookie_get_http_only(cookie) != FALSE;
  switch (soup_cookie_get_same_site_policy(cookie)) {
    case SOUP_SAME_SITE_POLICY_NONE: out.same_site = SameSite::none; break;
    case SOUP_SAME_SITE_POLICY_LAX: out.same_site = SameSite::lax; break;
    case SOUP_SAME_SITE_POLICY_STRICT: out.same_site = SameSite::strict; break;
    default: out.same_site = SameSite::unreported; break;
  }
  return out;
}

Result<SoupCookie*> soup_cookie_for(const CookieToSet& c, CookieStepError& failure) {
  if (c.name.empty() || c.domain.empty()) {
    failure = {"CreateCookie", "empty name or domain"};
    return make_error(ErrorKind::invalid_input, failure.message);
  }
  SoupCookie* cookie =
      soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.empty() ? "/" : c.path.c_str(), -1);
  if (!cookie) {
    failure = {"CreateCookie", "rejected by the cookie jar"};
    return make_error(ErrorKind::invalid_input, failure.message);
  }
  GDateTime* expires =
      std::isfinite(c.expires) ? g_date_time_new_from_unix_utc(static_cast<gint64>(std::floor(c.expires))) : nullptr;
  if (!expires) {
    soup_cookie_free(cookie);
    failure = {"SetExpires", "expiry out of range"};
    return make_error(ErrorKind::invalid_input, failure.message);
  }
  soup_cookie_set_expires(cookie, expires);
  g_date_time_unref(expires);
  soup_cookie_set_http_only(cookie, c.http_only);
  soup_cookie_set_secure(cookie, c.secure);
  switch (c.same_site) {
    case SameSite::none: soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_NONE); break;
    case SameSite::strict: soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT); break;
    default: soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_LAX); break;
  }
  return cookie;
}

SoupCookie* soup_cookie_matching(const EngineCookie& c) {
  return soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.value_or("").c_str(), c.path.value_or("/").c_str(),
                         -1);
}

}  // namespace ostrel::platform::gtk
