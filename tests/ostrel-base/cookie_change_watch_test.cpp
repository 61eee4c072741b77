#include "ostrel-base/cookie_change_watch.h"

#include <gtest/gtest.h>

namespace ostrel::base {
namespace {

TEST(CookieChangeWatch, WithoutNoticesEveryCheckIsDue) {
  CookieChangeWatch watch;
  watch.checked(watch.begin_check(), std::nullopt, 100);
  EXPECT_TRUE(watch.check_due(101));
}

TEST(CookieChangeWatch, DueUntilAFinishedCheckHasReadTheLatestChange) {
  CookieChangeWatch watch;
  watch.set_notices(true);
  EXPECT_TRUE(watch.check_due(100)) << "nothing read yet";

  auto check = watch.begin_check();
  watch.changed();  // arrives while the cookies are being read
  watch.checked(check, std::nullopt, 100);
  EXPECT_TRUE(watch.check_due(101)) << "the read may have missed it";

  watch.checked(watch.begin_check(), std::nullopt, 101);
  EXPECT_FALSE(watch.check_due(102));

  watch.changed();
  EXPECT_TRUE(watch.check_due(102));
}

TEST(CookieChangeWatch, TimeAloneMakesACheckDue) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> earliest_expiry;
    std::int64_t now;  // the check finished at 1000
    bool due;
  };
  const Case cases[] = {
      {"just checked", std::nullopt, 1000, false},
      {"a second before the minute", std::nullopt, 1059, false},
      {"a minute later, in case a notice was lost", std::nullopt, 1060, true},
      {"the clock set back", std::nullopt, 999, true},
      {"before the first cookie expires", 1030, 1029, false},
      {"when it expires, which the engine does not report", 1030, 1030, true},
      {"an expiry already past when read", 900, 1001, true},
  };
  for (const auto& c : cases) {
    CookieChangeWatch watch;
    watch.set_notices(true);
    watch.checked(watch.begin_check(), c.earliest_expiry, 1000);
    EXPECT_EQ(watch.check_due(c.now), c.due) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::base
