// Unread count from titles, mailto: links to compose addresses, the
// notification gate and the change throttle: the portable decisions.
#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel-base/change_throttle.h"
#include "ostrel-base/mailto_link.h"
#include "ostrel-base/notification_gate.h"
#include "ostrel-base/unread_count.h"
#include "ostrel-base/unread_display.h"
#include "ostrel-base/url.h"
#include "ostrel-base/web_notifications.h"
#include "ostrel/build_config.h"
#include "platform/badge.h"

namespace ostrel::base {
namespace {

TEST(UnreadCount, DefaultPatternReadsTheFirstWholeNumberInParentheses) {
  auto pattern = UnreadTitlePattern::compile(build_config::unread_title_pattern);
  ASSERT_TRUE(pattern) << pattern.message();
  struct Case {
    std::string title;
    std::int64_t count;
  };
  const std::vector<Case> cases = {
      {"Inbox (3) - Mail", 3},
      {"Inbox (8,756) - Mail", 8756},
      {"(12)", 12},
      {"Inbox - Mail", 0},
      {"", 0},
      {"Inbox (0) - Mail", 0},
      {"Inbox (-3) - Mail", 0},   // no negative counts
      {"Inbox (3.5) - Mail", 0},  // no fractions
      {"Inbox () (7)", 7},        // the first number, not the first parentheses
      {"Re: (draft) Inbox (4) (9)", 4},
      {"Inbox (99999999999999999999999999) - Mail", max_unread_count},  // saturates, no overflow
      {"Inbox (1,000,000,000) - Mail", max_unread_count},
      {"Inbox (,5)", 0},
      {"Inbox (5,)", 0},
      {std::string(unread_title_scan, 'x') + " (5)", 0},  // beyond the searched start
      {"Inbox (" + std::string(100'000, '9') + ")", 0},   // cut off before its end: no whole number
      {std::string(1'000'000, '('), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern->count(c.title), c.count) << c.title.substr(0, 60);
}

TEST(UnreadCount, NumbersWithSeparators) {
  EXPECT_EQ(parse_unread_number("8,756"), 8756);
  EXPECT_EQ(parse_unread_number("8.756"), 8756);
  EXPECT_EQ(parse_unread_number("8 756"), 8756);
  EXPECT_EQ(parse_unread_number("8,756.1"), 0);  // two kinds of separator
  EXPECT_EQ(parse_unread_number("+5"), 0);
  EXPECT_EQ(parse_unread_number("5a"), 0);
  EXPECT_EQ(parse_unread_number(""), 0);
}

TEST(UnreadCount, PatternsThatCannotCountAreRefused) {
  EXPECT_FALSE(UnreadTitlePattern::compile("\\(\\d+\\)"));  // no group
  EXPECT_FALSE(UnreadTitlePattern::compile("(("));
  auto custom = UnreadTitlePattern::compile("^\\[(\\d+)\\]");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->count("[42] Inbox"), 42);
  EXPECT_EQ(custom->count("Inbox [42]"), 0);
}

TEST(UnreadBadge, TextAndTooltip) {
  EXPECT_EQ(platform::badge_text(0), "");
  EXPECT_EQ(platform::badge_text(-1), "");
  EXPECT_EQ(platform::badge_text(7), "7");
  EXPECT_EQ(platform::badge_text(99), "99");
  EXPECT_EQ(platform::badge_text(100), "99+");
  EXPECT_EQ(unread_tooltip_line(0), "");
  EXPECT_EQ(unread_tooltip_line(3), "3 unread");
  EXPECT_EQ(platform::unread_description(-5), "");
  // The window title carries the whole number, for task lists and window switchers.
  EXPECT_EQ(unread_window_title("Ostrel Mail", 0), "Ostrel Mail");
  EXPECT_EQ(unread_window_title("Ostrel Mail", -2), "Ostrel Mail");
  EXPECT_EQ(unread_window_title("Ostrel Mail", 3), "Ostrel Mail (3)");
  EXPECT_EQ(unread_window_title("Ostrel Mail", 1234), "Ostrel Mail (1234)");
}

TEST(UnreadBadge, LayoutStaysInsideTheIconAndLeavesMostOfIt) {
  for (int size : {16, 22, 24, 32, 48, 128}) {
    // As estimated, and as a wide and a narrow font draw "99+".
    for (auto [text, ink_em] : std::vector<std::pair<std::string, double>>{
             {"1", 0}, {"42", 0}, {"99+", 0}, {"99+", 2.4}, {"99+", 1.5}, {"7", 0.45}}) {
      auto b = platform::badge_layout(size, text, ink_em);
      const auto where = std::to_string(size) + " " + text + " " + std::to_string(ink_em);
      EXPECT_GE(b.x, 0) << where;
      EXPECT_GE(b.y, 0) << where;
      EXPECT_LE(b.x + b.width, size + 1e-9) << where;
      EXPECT_LE(b.y + b.height, size + 1e-9) << where;
      EXPECT_GE(b.width, b.height - 1e-9) << where;  // never narrower than round
      EXPECT_GT(b.font_px, size / 4.0) << where;
      // The text fits beside the pill's round ends.
      const double em = ink_em > 0 ? ink_em : 0.6 * static_cast<double>(text.size());
      EXPECT_LE(em * b.font_px + 3, b.width + 1) << where;
      // Whole pixels, for sharp edges; from 20 pixels up the icon keeps its
      // upper half and a side: it stays recognisable.
      EXPECT_EQ(b.height, std::round(b.height)) << where;
      EXPECT_EQ(b.width, std::round(b.width)) << where;
      if (size >= 20) {
        EXPECT_LE(b.height, size * 0.55) << where;
        EXPECT_LE(b.width, size * 0.85 + 0.5) << where;
      }
    }
  }
  EXPECT_EQ(platform::badge_layout(0, "1").width, 0);
  EXPECT_EQ(platform::badge_layout(32, "").width, 0);
}

TEST(UnreadBadge, OverlayFillsItsIconAndItsTextFits) {
  for (int size : {16, 32}) {
    for (std::string text : {"1", "42", "99+"}) {
      auto b = platform::overlay_badge_layout(size, text);
      EXPECT_EQ(b.width, size) << size << " " << text;
      EXPECT_EQ(b.height, size);
      // Glyphs are about 0.62 of the font size wide (as in the tray badge).
      EXPECT_LE(0.62 * b.font_px * static_cast<double>(text.size()), size * 0.9 + 1e-9) << size << " " << text;
      EXPECT_GT(b.font_px, size / 3.0) << size << " " << text;
    }
  }
  EXPECT_EQ(platform::overlay_badge_layout(16, "").width, 0);
}

TEST(ChangeThrottle, FirstChangeAtOnceThenOnlyTheLastPerPeriod) {
  ChangeThrottle<std::int64_t> t(0);
  EXPECT_FALSE(t.offer(0));  // no change
  EXPECT_TRUE(t.offer(1));   // at once
  for (int i = 2; i < 1000; ++i) EXPECT_FALSE(t.offer(i));
  EXPECT_EQ(t.period_over(), std::optional<std::int64_t>(999));  // only the last
  EXPECT_FALSE(t.offer(5));
  EXPECT_FALSE(t.offer(999));                // back to what was applied
  EXPECT_EQ(t.period_over(), std::nullopt);  // nothing new: idle
  EXPECT_FALSE(t.quiet());
  EXPECT_TRUE(t.offer(0));  // cleared at once
}

TEST(Mailto, WellFormedLinksOnly) {
  struct Case {
    std::string link;
    bool ok;
  };
  std::string many;
  for (int i = 0; i < 2000; ++i) many += (i ? "," : "") + std::string("r") + std::to_string(i) + "@x.example";
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += (i ? "," : "") + std::string("r") + std::to_string(i) + "@x.example";
  const std::vector<Case> cases = {
      {"mailto:a@b.example", true},
      {"mailto:a@b.example,c@d.example?cc=e@f.example&subject=Hi%20there&body=line1%0D%0Aline2", true},
      {"mailto:?to=a@b.example", true},
      {"mailto:", true},
      {"mailto:%22a%20b%22@b.example", true},
      {"mailto:" + hundred, true},
      {"mailto:" + many, false},                                         // thousands of recipients
      {"mailto:" + hundred + "?cc=x@y.example", false},                  // 101 in all
      {"mailto:a@b.example\r\nBcc: x@y.example", false},                 // raw line break
      {"mailto:a@b.example%0ABcc:x@y.example", false},                   // encoded line break in the address
      {"mailto:a@b.example?subject=Hi%0D%0ABcc:%20x@y.example", false},  // ... in a header
      {"mailto:a@b.example?subject=%00", false},
      {"mailto:a@b.example?subject=%zz", false},
      {"mailto:a@b.example?subject=%4", false},
      {"mailto:a@b.example?subject", false},
      {"mailto:not-an-address", false},
      {"mailto:a@b.example#frag", false},
      {"https://a@b.example", false},
      {"mail:a@b.example", false},
      {"mailto:a@b.example?body=" + std::string(max_mailto_length, 'x'), false},
  };
  for (const auto& c : cases) {
    auto checked = check_mailto(c.link);
    EXPECT_EQ(static_cast<bool>(checked), c.ok) << c.link.substr(0, 80);
    if (!checked) {
      EXPECT_EQ(checked.kind(), ErrorKind::invalid_input) << c.link.substr(0, 80);
    }
  }
}

TEST(Mailto, ErrorsDoNotRepeatTheLink) {
  auto checked = check_mailto("mailto:secret@b.example%0A");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.message().find("secret"), std::string::npos);
  EXPECT_EQ(checked.message().find('\n'), std::string::npos);
}

TEST(Mailto, ComposeAddressCarriesTheLinkAsOneQueryValue) {
  auto url = compose_url("https://www.{service}/mail/?compose={mailto}", "mail.example",
                         "mailto:a@b.example?subject=Hi there&cc=c@d.example#x");
  ASSERT_TRUE(url) << url.message();
  EXPECT_EQ(*url,
            "https://www.mail.example/mail/?compose=mailto%3Aa%40b.example%3Fsubject%3DHi%20there%26cc%3Dc%40d.example"
            "%23x");
  EXPECT_FALSE(compose_url("http://www.{service}/?c={mailto}", "mail.example", "mailto:a@b.example"));
  EXPECT_FALSE(compose_url("https:///?c={mailto}", "", "mailto:a@b.example"));
}

TEST(Mailto, DefaultTemplateStaysOnTheServiceHost) {
  auto url = compose_url(build_config::compose_url_template, build_config::service_domain, "mailto:a@b.example");
  ASSERT_TRUE(url) << url.message();
  auto parsed = parse_url(*url);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->host, "www." + std::string(build_config::service_domain));
}

TEST(NotificationText, CutAtCharacterBoundariesWithoutControls) {
  EXPECT_EQ(shorten_notification_text("New mail", 200), "New mail");
  EXPECT_EQ(shorten_notification_text("a\tb\x01"
                                      "c\nd",
                                      200),
            "a b c\nd");
  EXPECT_EQ(shorten_notification_text("abcdef", 3), "abc\xE2\x80\xA6");
  EXPECT_EQ(shorten_notification_text("\xC3\xA9\xC3\xA9", 3), "\xC3\xA9\xE2\x80\xA6");  // never half a character
  EXPECT_EQ(shorten_notification_text("a\xFF\xC3", 10), "a");                           // broken UTF-8 dropped
  std::string huge(1 << 20, 'x');
  EXPECT_LE(shorten_notification_text(huge, notification_body_limit).size(), notification_body_limit + 3);
}

platform::WebNotification note(std::string title, std::string body = "") {
  return {"https://www.mail.example", std::move(title), std::move(body), ""};
}

TEST(NotificationGate, BurstThenOneReplacementPerGap) {
  NotificationGate gate({3, 10'000, 1'000});
  std::int64_t t = 1'000'000;
  for (int i = 0; i < 3; ++i) {
    auto shown = gate.admit(note("n" + std::to_string(i)), "App", t + i);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->replace_last);
  }
  // A flood of 1000 within one second: one replacement, the rest dropped.
  int replaced = 0, dropped = 0;
  for (int i = 0; i < 1000; ++i) {
    auto shown = gate.admit(note("flood"), "App", t + 10 + i / 2);
    if (!shown)
      ++dropped;
    else if (shown->replace_last)
      ++replaced;
  }
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(dropped, 999);
  auto later = gate.admit(note("later"), "App", t + 2'000);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->replace_last);
  // Once the window has passed, notifications stand on their own again.
  auto fresh = gate.admit(note("fresh"), "App", t + 10'001);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->replace_last);
}

TEST(NotificationGate, EmptyTitleAndHugeBody) {
  NotificationGate gate;
  auto shown = gate.admit(note("", std::string(1 << 20, 'b')), "Ostrel Mail", 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->title, "Ostrel Mail");
  EXPECT_LE(shown->body.size(), notification_body_limit + 3);
  auto blank = gate.admit(note("   "), "Ostrel Mail", 1);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->title, "Ostrel Mail");
}

TEST(WebNotificationOrigins, OnlyTheServiceHosts) {
  const auto& origins = notification_origins();
  ASSERT_EQ(origins.size(), 2u);
  EXPECT_EQ(origins[0], "https://www." + std::string(build_config::service_domain));
  EXPECT_EQ(origins[1], "https://www." + std::string(build_config::service_cn_domain));
  EXPECT_EQ(origin_of("https://WWW.Mail.Example/mail?x#y"), "https://www.mail.example");
  EXPECT_EQ(origin_of("https://www.mail.example:443/"), "https://www.mail.example");
  EXPECT_EQ(origin_of("https://www.mail.example:8443/"), "https://www.mail.example:8443");
  EXPECT_EQ(origin_of("about:blank"), "");
}

// What a per-request engine answers a page asking for notifications.
TEST(WebNotificationOrigins, PageAddressesAllowedByTheirOrigin) {
  const std::string www = "www." + std::string(build_config::service_domain);
  const std::string cn = "www." + std::string(build_config::service_cn_domain);
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://" + www + "/mail/", true},
      {"https://" + www, true},
      {"https://" + cn + "/mail/?x=1#inbox", true},
      {"https://" + www + ":443/mail", true},
      {"http://" + www + "/mail", false},        // not over TLS
      {"https://" + www + ":8443/mail", false},  // another port is another origin
      {"https://evil.example/" + www, false},
      {"https://" + www + ".evil.example/", false},
      {"https://sub." + www + "/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_notification_origin(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace ostrel::base
