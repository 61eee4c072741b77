// Conversions between the engine's SoupCookie and the platform layer's cookies.
#pragma once

#include <libsoup/soup.h>

#include "../types.h"

namespace ostrel::platform::gtk {

EngineCookie engine_cookie(SoupCookie* cookie);

// Builds the cookie to add; on failure, the failing step and its reason.
Result<SoupCookie*> soup_cookie_for(const CookieToSet& cookie, CookieStepError& failure);

// A cookie that matches `cookie` for deletion (name, domain and path).
SoupCookie* soup_cookie_matching(const EngineCookie& cookie);

}  // namespace ostrel::platform::gtk
