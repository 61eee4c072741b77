#include "tray-base/updater/semver.h"

#include <gtest/gtest.h>

namespace ostrel::tray_base::updater {
namespace {

Version v(const char* text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.message());
  return parsed ? *parsed : Version{};
}

// Every version is lower than the next one in this list.
TEST(VersionOrder, AscendingTable) {
  const char* ascending[] = {
      "0.9.9",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",         "1.0.0+1",
      "1.0.0+01",  // same value, longer
      "1.0.0+2",       "1.0.0+10",
      "1.0.0+10.1",  // longer set
      "1.0.0+a",     // alphanumeric above numeric
      "1.0.0+b",       "1.0.1",       "1.2.0",         "2.0.7-beta",       "2.0.7",      "2.0.7+1",
      "2.1.0",         "10.0.0",
  };
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(compare(v(ascending[i]), v(ascending[j])), i <=> j) << ascending[i] << " vs " << ascending[j];
}

TEST(VersionParse, CanonicalFormAndVPrefix) {
  EXPECT_EQ(v(std::string(strip_v_prefix("v2.1.0")).c_str()).to_string(), "2.1.0");
  EXPECT_EQ(strip_v_prefix("vv1.0.0"), "1.0.0");
  EXPECT_EQ(v("1.2.3-rc.1+build.5").to_string(), "1.2.3-rc.1+build.5");
}

TEST(VersionParse, RejectsMalformed) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                          "1.2.x", "v1.2.3", "1.2.3-a_b", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_version(bad).ok()) << bad;
  EXPECT_TRUE(parse_version("1.2.3+001").ok());  // leading zeros are fine in build metadata
}

}  // namespace
}  // namespace ostrel::tray_base::updater
