#include "platform/translation.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::platform {
namespace {

// A catalog of two texts; it also notes what it was asked.
std::string asked;
std::string german(std::string_view english) {
  asked = std::string(english);
  if (english == "Show {name}") return "{name} anzeigen";
  if (english == "Quit") return "Beenden";
  return {};
}

class Translation : public ::testing::Test {
 protected:
  void TearDown() override {
    set_translation_lookup(nullptr);
    set_plural_lookup(nullptr);
  }
};

TEST_F(Translation, EnglishWithoutCatalogAndForTextsTheCatalogLacks) {
  EXPECT_EQ(translate("Quit"), "Quit");
  EXPECT_EQ(translate("Show {name}", {{"name", "Ostrel Mail"}}), "Show Ostrel Mail");
  set_translation_lookup(german);
  EXPECT_EQ(translate("Quit"), "Beenden");
  EXPECT_EQ(translate("Check for Updates"), "Check for Updates");
  EXPECT_EQ(translate(""), "");  // never the catalog's header
}

TEST_F(Translation, PlaceholdersAreFilledAfterTheLookup) {
  set_translation_lookup(german);
  EXPECT_EQ(translate("Show {name}", {{"name", "Ostrel Mail"}}), "Ostrel Mail anzeigen");
  EXPECT_EQ(asked, "Show {name}");  // the catalog is asked for the text as written
}

std::string french_plural(std::string_view singular, std::string_view, std::uint64_t n) {
  if (singular != "{count} match") return {};
  return n > 1 ? "{count} correspondances" : "{count} correspondance";
}

TEST_F(Translation, CountingTexts) {
  auto count = [](std::uint64_t n) {
    return translate_plural("{count} match", "{count} matches", n, {{"count", std::to_string(n)}});
  };
  EXPECT_EQ(count(1), "1 match");
  EXPECT_EQ(count(0), "0 matches");
  EXPECT_EQ(count(12), "12 matches");
  set_plural_lookup(french_plural);
  EXPECT_EQ(count(0), "0 correspondance");
  EXPECT_EQ(count(1), "1 correspondance");
  EXPECT_EQ(count(2), "2 correspondances");
  EXPECT_EQ(translate_plural("{count} file", "{count} files", 3, {{"count", "3"}}), "3 files");
  set_plural_lookup(nullptr);
}

TEST(FillPlaceholders, Cases) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"{name} — {name}", "Mail — Mail"},
      {"Version {version} ({name})", "Version 2.0 (Mail)"},
      {"{unknown} stays", "{unknown} stays"},
      {"open { brace", "open { brace"},
      {"{{name}}", "{Mail}"},
      {"no placeholder", "no placeholder"},
      {"{}", "{}"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fill_placeholders(c.text, {{"name", "Mail"}, {"version", "2.0"}}), c.want) << c.text;
}

TEST(FillPlaceholders, ValuesAreNotFilledAgain) {
  // A file name or an error text may itself hold braces.
  EXPECT_EQ(fill_placeholders("{file} saved", {{"file", "{name}.txt"}, {"name", "x"}}), "{name}.txt saved");
}

}  // namespace
}  // namespace ostrel::platform
