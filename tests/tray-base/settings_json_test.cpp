// The settings record's JSON forms and the opacity rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tray-base/state.h"

using namespace ostrel::tray_base;
using nlohmann::json;

namespace {

TEST(NormalizeOpacity, ClampsAndReadsTheOldAlmostOpaqueValueAsOpaque) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, double> cases[] = {
      {std::nan(""), 1.0}, {inf, 1.0}, {-inf, 1.0},      {-0.0, 0.35},   {0.0, 0.35},    {0.2, 0.35},
      {0.35, 0.35},        {0.5, 0.5}, {0.94, 1.0},      {0.94005, 1.0}, {0.93991, 1.0}, {0.9405, 0.9405},
      {0.9, 0.9},          {1.0, 1.0}, {1.0000001, 1.0}, {1e308, 1.0},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_opacity(in), out) << in;
}

std::string opacity_line(double opacity) {
  PersistedSettings settings;
  settings.opacity = opacity;
  std::string text = settings_to_text(settings);
  auto start = text.find("\"opacity\": ") + 11;
  return text.substr(start, text.find(',', start) - start);
}

TEST(SettingsText, OpacityIsTheShortestRoundTripWithAFraction) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"}, {0.35, "0.35"},  {0.9405, "0.9405"}, {0.1 + 0.2, "0.30000000000000004"},
      {2.0, "2.0"}, {1e-7, "1e-07"}, {-0.0, "-0.0"},     {std::nan(""), "null"},
  };
  for (auto [value, text] : cases) EXPECT_EQ(opacity_line(value), text);
  for (double value : {0.35, 0.1 + 0.2, 0.9405, 1.0 / 3.0, 1e-7})
    EXPECT_EQ(parse_settings_text(settings_to_text(PersistedSettings{value}))->opacity, value);
}

TEST(SettingsText, KnownKeysInExtraAreNotWrittenTwice) {
  PersistedSettings settings;
  settings.extra["opacity"] = 0.5;
  settings.extra["alwaysOnTop"] = true;
  settings.extra["ostrelHost"] = "h";
  auto reread = parse_settings_text(settings_to_text(settings));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->opacity, 1.0);
  EXPECT_FALSE(reread->always_on_top);
  EXPECT_EQ(reread->extra, (std::map<std::string, json>{{"ostrelHost", "h"}}));
}

TEST(SettingsText, StringsAreEscapedAsJson) {
  PersistedSettings settings;
  settings.extra["k\"\\"] = std::string("line\nbreak \x01 caf\xC3\xA9 /");
  std::string text = settings_to_text(settings);
  EXPECT_NE(text.find(R"("k\"\\": "line\nbreak \u0001 café /")"), std::string::npos) << text;
  EXPECT_EQ(parse_settings_text(text)->extra, settings.extra);
}

TEST(SettingsJson, CarriesTheSameKeysAndValuesAsTheFile) {
  PersistedSettings settings;
  settings.opacity = 0.5;
  settings.start_minimised = true;
  settings.window_bounds = json{{"x", 1}};
  settings.extra["ostrelHost"] = "www.mail.example";
  EXPECT_EQ(settings_to_json(settings), json::parse(settings_to_text(settings)));
  EXPECT_EQ(settings_to_json(settings), (json{{"opacity", 0.5},
                                              {"alwaysOnTop", false},
                                              {"startMinimised", true},
                                              {"windowBounds", {{"x", 1}}},
                                              {"ostrelHost", "www.mail.example"}}));

  settings.window_bounds = json(nullptr);  // present null: written as null
  EXPECT_TRUE(settings_to_json(settings).at("windowBounds").is_null());
  settings.window_bounds.reset();
  EXPECT_FALSE(settings_to_json(settings).contains("windowBounds"));
}

TEST(SettingsParse, AcceptsAnyLayoutAndOrderAndAnyNumberForOpacity) {
  auto parsed = parse_settings_text(" {\"startMinimised\":true,\n\t\"opacity\":-12,\"alwaysOnTop\":false} ");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->opacity, -12.0);  // normalising is the loader's job
  EXPECT_TRUE(parsed->start_minimised);

  auto huge = parse_settings_text("{\"opacity\": 18446744073709551615}");
  ASSERT_TRUE(huge.has_value());
  EXPECT_EQ(huge->opacity, 18446744073709551615.0);
}

}  // namespace
