#include "ostrel-base/url.h"

#include <gtest/gtest.h>

namespace ostrel::base {
namespace {

TEST(Url, ParsesWhatTheShellDecidesOn) {
  struct Case {
    std::string text;
    bool ok;
    std::string host, path;
  };
  const std::vector<Case> cases = {
      {"https://WWW.Mail.Example/mail?x=1#f", true, "www.mail.example", "/mail"},
      {"https://www.mail.example", true, "www.mail.example", "/"},
      {"https://user:pw@www.mail.example:8443/a%20b/", true, "www.mail.example", "/a%20b/"},
      {"about:blank#blocked", true, "", "blank"},
      {"mailto:a@b.example", true, "", "a@b.example"},
      {"file:///etc/passwd", true, "", "/etc/passwd"},
      {"mail.example/mail", false, "", ""},
      {"https://", false, "", ""},
      {"https://host:port/", false, "", ""},
      {"https:relative", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.ok) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
}

TEST(Url, ReplacingTheHostKeepsEverythingElse) {
  auto url = parse_url("https://u@www.mail.example:8443/mail/x?q=1#frag");
  ASSERT_TRUE(url);
  auto moved = with_host(*url, "WWW.Other.Example");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->text(), "https://u@www.other.example:8443/mail/x?q=1#frag");
  EXPECT_FALSE(with_host(*url, "bad host"));
  EXPECT_FALSE(with_host(*url, ""));
  EXPECT_FALSE(with_host(*parse_url("mailto:a@b"), "www.mail.example"));
}

}  // namespace
}  // namespace ostrel::base
