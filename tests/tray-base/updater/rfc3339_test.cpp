#include "tray-base/updater/rfc3339.h"

#include <gtest/gtest.h>

namespace ostrel::tray_base::updater {
namespace {

TEST(Rfc3339, AcceptedForms) {
  struct Case {
    const char* text;
    std::int64_t unix_seconds;
    std::uint32_t nanos;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2024-02-29T12:30:45Z", 1709209845, 0},
      {"2024-02-29t12:30:45z", 1709209845, 0},
      {"2024-02-29 12:30:45+00:00", 1709209845, 0},
      {"2024-02-29T14:30:45+02:00", 1709209845, 0},
      {"2024-02-29T10:00:45-02:30", 1709209845, 0},
      {"2024-02-29T12:30:45.5Z", 1709209845, 500000000},
      {"2024-02-29T12:30:45.123456789123Z", 1709209845, 123456789},
      {"1969-12-31T23:59:59Z", -1, 0},
  };
  for (const auto& c : cases) {
    auto ts = parse_rfc3339(c.text);
    ASSERT_TRUE(ts.ok()) << c.text << ": " << ts.message();
    EXPECT_EQ(ts->unix_seconds, c.unix_seconds) << c.text;
    EXPECT_EQ(ts->nanoseconds, c.nanos) << c.text;
  }
}

TEST(Rfc3339, Rejected) {
  for (const char* bad :
       {"", "2024-02-30T00:00:00Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z", "2024-01-01T00:00:00", "2024-01-01", "2024-01-01T00:00:00.Z",
        "2024-01-01T00:00:00+0100", "2024-01-01T00:00:00Z ", "24-01-01T00:00:00Z", "yesterday"})
    EXPECT_FALSE(parse_rfc3339(bad).ok()) << bad;
}

}  // namespace
}  // namespace ostrel::tray_base::updater
