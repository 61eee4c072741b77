#include "tray-base/updater/manifest.h"

#include <gtest/gtest.h>

namespace ostrel::tray_base::updater {
namespace {

const std::vector<std::string> nsis_keys = {"windows-x86_64-nsis", "windows-x86_64"};

TEST(Manifest, InterpretationErrors) {
  struct Case {
    const char* body;
    const char* error;  // expected message, or a prefix when ending in '*'
  } cases[] = {
      {R"({"version":"2.1.0"})", "the `url` field was not set on the updater response"},
      {R"({"version":"2.1.0","url":"https://x.example/p.exe"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"2.1.0","pub_date":"2024-01-01","url":"https://x.example/p","signature":"s"})",
       "invalid value for `pub_date`: *"},
      {R"({"url":"https://x.example/p","signature":"s"})", "invalid release manifest: missing field `version`"},
      {R"({"version":2,"url":"https://x.example/p","signature":"s"})", "invalid release manifest: *"},
      {R"({"version":"two","url":"https://x.example/p","signature":"s"})", "invalid semantic version: *"},
      {R"({"version":"2.1.0","platforms":{"windows-x86_64":{"url":"https://x.example/p"}}})",
       "invalid release manifest: missing field `signature`*"},
      {R"({"version":"2.1.0","platforms":{"windows-x86_64":{"url":"p.exe","signature":"s"}}})",
       "invalid release manifest: *"},
      {R"({"version":"2.1.0","platforms":[]})", "invalid release manifest: *"},
      {R"([1,2])", "invalid release manifest: *"},
      {R"({"version":)", "invalid release JSON: *"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    ASSERT_FALSE(m.ok()) << c.body;
    EXPECT_EQ(m.kind(), ErrorKind::invalid_input) << c.body;
    std::string expected = c.error;
    if (expected.back() == '*')
      EXPECT_TRUE(m.message().starts_with(expected.substr(0, expected.size() - 1))) << c.body << " -> " << m.message();
    else
      EXPECT_EQ(m.message(), expected) << c.body;
  }
}

TEST(Manifest, NameIsAnAliasAndUnknownMembersAreIgnored) {
  auto m = parse_manifest(
      R"({"name":"v2.1.0","notes":"n","pub_date":"2024-05-01T10:00:00Z","extra":[1],"url":"https://x.example/p","signature":"s"})");
  ASSERT_TRUE(m.ok()) << m.message();
  EXPECT_EQ(m->version.to_string(), "2.1.0");
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->pub_date, "2024-05-01T10:00:00Z");
}

TEST(Manifest, PackageSelection) {
  struct Case {
    const char* body;
    std::vector<std::string> keys;
    const char* url;  // nullptr: the fallback-platforms error
  } cases[] = {
      // Top-level url/signature serve every platform.
      {R"({"version":"1.0.0","url":"https://x.example/all","signature":"s"})", nsis_keys, "https://x.example/all"},
      // The installer-kind key wins over the plain one.
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://x.example/plain","signature":"s"},
          "windows-x86_64-nsis":{"url":"https://x.example/nsis","signature":"s"}}})",
       nsis_keys, "https://x.example/nsis"},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://x.example/plain","signature":"s"}}})",
       nsis_keys, "https://x.example/plain"},
      // With "platforms" present the top-level members are ignored.
      {R"({"version":"1.0.0","url":"https://x.example/all","signature":"s",
          "platforms":{"linux-x86_64":{"url":"https://x.example/l","signature":"s"}}})",
       nsis_keys, nullptr},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    ASSERT_TRUE(m.ok()) << c.body << ": " << m.message();
    auto p = select_package(*m, c.keys);
    if (c.url) {
      ASSERT_TRUE(p.ok()) << p.message();
      EXPECT_EQ(p->url, c.url);
    } else {
      ASSERT_FALSE(p.ok());
      EXPECT_EQ(p.kind(), ErrorKind::invalid_input);
      EXPECT_EQ(p.message(),
                "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
                "response `platforms` object");
    }
  }
}

TEST(Manifest, PlatformKeys) {
  EXPECT_EQ(platform_keys("windows", "x86_64", std::string("msi")),
            (std::vector<std::string>{"windows-x86_64-msi", "windows-x86_64"}));
  EXPECT_EQ(platform_keys("windows", "x86_64", std::nullopt), (std::vector<std::string>{"windows-x86_64"}));
}

}  // namespace
}  // namespace ostrel::tray_base::updater
