// Which cookies are the service's, how they are stored and how saved ones
// are prepared for the web view.
#include <gtest/gtest.h>

#include "support/auth_cookie_names.h"
#include "ostrel-base/cookie_store.h"
#include "ostrel-base/service_hosts.h"
#include "core/timing.h"

using namespace ostrel;
using namespace ostrel::base;

namespace {

// Cases name the configured domains by placeholder, so they hold for any build.
std::string with_domains(std::string text) {
  const auto& roots = cookie_root_domains();
  const std::pair<const char*, const std::string*> names[] = {
      {"{S}", &roots[0]}, {"{A}", &roots[1]}, {"{SC}", &roots[2]}, {"{AC}", &roots[3]}};
  for (auto [name, value] : names)
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name))
      text.replace(at, std::string_view(name).size(), *value);
  return text;
}

std::string upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

constexpr std::int64_t now = 1'700'000'000;
constexpr std::int64_t half_year = 15552000;

class FixedClock : public ::testing::Test {
 protected:
  void SetUp() override {
    set_clock([this] { return now_; });
  }
  void TearDown() override { set_clock(nullptr); }
  std::int64_t now_ = now;
};

TEST(ServiceDomain, MatchesTheRootDomainsAndTheirSubdomainsOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"{S}", true},     {"www.{S}", true},   {".{S}", true},       {"..{S}", true},
      {"a.b.{A}", true}, {"{SC}", true},      {"login.{AC}", true}, {"WWW.{S}", true},
      {"", false},       {".", false},        {"x{S}", false},      {"{S}.evil.test", false},
      {"{S}x", false},   {"www.{S}.", false}, {"evil.test", false}, {"{S}-cn.test", false},
  };
  for (auto [host, expected] : cases) EXPECT_EQ(is_service_domain(with_domains(host)), expected) << host;
  EXPECT_EQ(is_service_domain(upper(with_domains("{A}"))), true);
}

TEST(CookieDomain, RootDomainsGetOneLeadingDotAndSubdomainsStayHostOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"{S}", ".{S}"},          {".{S}", ".{S}"},           {"www.{S}", "www.{S}"},
      {".www.{S}", ".www.{S}"}, {"evil.test", "evil.test"}, {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_cookie_domain(with_domains(in)), with_domains(out)) << in;
  EXPECT_EQ(normalize_cookie_domain(upper(with_domains("{A}"))), with_domains(".{A}"));
}

TEST(AuthCookie, MatchesTheTwoNamesIgnoringAsciiCase) {
  using ostrel::test::flip_case, ostrel::test::session_cookie, ostrel::test::web_auth_cookie;
  const std::pair<std::string, bool> cases[] = {
      {web_auth_cookie, true},        {flip_case(web_auth_cookie), true},
      {session_cookie, true},         {flip_case(session_cookie), true},
      {web_auth_cookie + "S", false}, {web_auth_cookie.substr(0, web_auth_cookie.size() - 1), false},
      {"X-WEBAUTH-USER", false},      {"", false},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(is_auth_cookie(name), expected) << name;
}

struct EngineCase {
  const char* name;
  platform::EngineCookie cookie;
  std::optional<StoredCookie> stored;
};

platform::EngineCookie engine(std::optional<std::string> domain, std::optional<std::string> path = "/",
                              std::optional<std::int64_t> expires = 1'800'000'000) {
  platform::EngineCookie c;
  c.name = ostrel::test::web_auth_cookie;
  c.value = "v=1;\"x\"";
  if (domain) domain = with_domains(*domain);
  c.domain = domain;
  c.path = path;
  c.expires = expires;
  return c;
}

StoredCookie stored(const char* domain, const char* path, const char* url, std::int64_t expires = 1'800'000'000,
                    bool secure = true, bool http_only = false, const char* same_site = "lax") {
  return {with_domains(url),
          ostrel::test::web_auth_cookie,
          "v=1;\"x\"",
          with_domains(domain),
          path,
          secure,
          http_only,
          expires,
          same_site};
}

TEST_F(FixedClock, EngineCookiesOfTheServiceBecomeRecords) {
  auto flags = engine("{S}");
  flags.secure = false;
  flags.http_only = true;
  flags.same_site = platform::SameSite::strict;
  auto none = engine("{S}");
  none.same_site = platform::SameSite::none;
  // The engines' limit counts name and value together, in bytes.
  const std::size_t name_size = std::string(ostrel::test::web_auth_cookie).size();
  auto at_limit = engine("{S}");
  at_limit.value.assign(max_cookie_bytes - name_size, 'v');
  auto at_limit_stored = stored(".{S}", "/", "https://{S}/");
  at_limit_stored.value = at_limit.value;
  auto over_limit = at_limit;
  over_limit.value += 'v';
  auto huge_name = engine("{S}");
  huge_name.name.assign(max_cookie_bytes + 1, 'n');
  huge_name.value.clear();

  const EngineCase cases[] = {
      {"dotted root", engine(".{S}"), stored(".{S}", "/", "https://{S}/")},
      {"root in capitals", engine(upper(with_domains("{A}"))), stored(".{A}", "/", "https://{A}/")},
      {"host-only subdomain", engine("www.{S}"), stored("www.{S}", "/", "https://www.{S}/")},
      {"two leading dots", engine("..{SC}"), stored(".{SC}", "/", "https://{SC}/")},
      {"dotted subdomain loses its dot", engine(".login.{AC}"), stored("login.{AC}", "/", "https://login.{AC}/")},
      {"session cookie lives 180 days", engine("{S}", "/", std::nullopt),
       stored(".{S}", "/", "https://{S}/", now + half_year)},
      {"no path", engine("{S}", std::nullopt), stored(".{S}", "/", "https://{S}/")},
      {"empty path stays empty", engine("{S}", ""), stored(".{S}", "", "https://{S}/")},
      {"path kept", engine("{S}", "/mail/x"), stored(".{S}", "/mail/x", "https://{S}/mail/x")},
      {"flags", flags, stored(".{S}", "/", "https://{S}/", 1'800'000'000, false, true, "strict")},
      {"same-site none", none, stored(".{S}", "/", "https://{S}/", 1'800'000'000, true, false, "no_restriction")},
      {"no domain", engine(std::nullopt), std::nullopt},
      {"other site", engine("evil.test"), std::nullopt},
      {"root at the start", engine("{S}.evil.test"), std::nullopt},
      {"root in the middle", engine("a.{S}.evil.test"), std::nullopt},
      {"root glued on", engine("evil{S}"), std::nullopt},
      {"name and value at the limit", at_limit, at_limit_stored},
      {"one byte over the limit", over_limit, std::nullopt},
      {"a name alone over the limit", huge_name, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cookie_from_engine(c.cookie), c.stored) << c.name;
}

TEST_F(FixedClock, SessionCookiesBeforeNineteenSeventyGetTheBareHalfYear) {
  now_ = -5;
  EXPECT_EQ(cookie_from_engine(engine("{S}", "/", std::nullopt))->expiration_date, half_year);
}

TEST_F(FixedClock, RecordsReadBackAreNormalisedForTheWebView) {
  std::vector<StoredCookie> records = {
      {"", "a", "1", upper(with_domains("{S}")), "", true, true, now + 10, "lax"},
      {"https://keep/", "b", "2", with_domains("www.{S}"), "/p", false, false, now, "whatever"},
      {"", "c", "3", with_domains("..{A}"), "/q", false, false, -1, "strict"},
  };
  normalize_after_read(records);
  EXPECT_EQ(records[0], (StoredCookie{with_domains("https://{S}/"), "a", "1", with_domains(".{S}"), "/", true, true,
                                      now + 10, "lax"}));
  EXPECT_EQ(records[1], (StoredCookie{"https://keep/", "b", "2", with_domains("www.{S}"), "/p", false, false,
                                      now + half_year, "whatever"}));
  EXPECT_EQ(records[2], (StoredCookie{with_domains("https://{A}/q"), "c", "3", with_domains("..{A}"), "/q", false,
                                      false, now + half_year, "strict"}));
}

TEST_F(FixedClock, BeforeNineteenSeventyOnlyNonPositiveExpiriesAreReplaced) {
  now_ = -100;
  std::vector<StoredCookie> records(3);
  records[0].expiration_date = 0;
  records[1].expiration_date = -50;
  records[2].expiration_date = 1;
  normalize_after_read(records);
  EXPECT_EQ(records[0].expiration_date, half_year);
  EXPECT_EQ(records[1].expiration_date, half_year);
  EXPECT_EQ(records[2].expiration_date, 1);
}

}  // namespace
