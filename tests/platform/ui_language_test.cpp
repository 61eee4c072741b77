#include "platform/ui_language.h"

#include <gtest/gtest.h>

namespace ostrel::platform {
namespace {

TEST(UiLanguage, TheFirstSpokenLanguageOfTheUsersList) {
  const std::vector<std::string_view> catalogs = {"zh_CN", "zh_TW", "ja", "de", "fr", "es"};
  struct Case {
    std::vector<std::string> preferred;
    const char* want;  // nullptr: English
  };
  const Case cases[] = {
      {{"zh-CN"}, "zh_CN"},       {{"zh-Hans-CN"}, "zh_CN"}, {{"zh-SG"}, "zh_CN"},
      {{"zh"}, "zh_CN"},          {{"zh-TW"}, "zh_TW"},      {{"zh-HK"}, "zh_TW"},
      {{"zh-MO"}, "zh_TW"},       {{"zh-Hant"}, "zh_TW"},    {{"zh-Hant-CN"}, "zh_TW"},
      {{"zh-Hans-HK"}, "zh_CN"},  {{"ja-JP"}, "ja"},         {{"de-AT"}, "de"},
      {{"DE-de"}, "de"},          {{"fr-CA"}, "fr"},         {{"es-419"}, "es"},
      {{"pt-BR", "fr-FR"}, "fr"}, {{"", "ja"}, "ja"},        {{"en-US", "de-DE"}, nullptr},
      {{"en-GB"}, nullptr},       {{"pt-BR"}, nullptr},      {{}, nullptr},
  };
  for (const auto& c : cases) {
    auto got = catalog_for_languages(c.preferred, catalogs);
    std::string label = c.preferred.empty() ? "(none)" : c.preferred.front();
    if (c.want) {
      ASSERT_TRUE(got) << label;
      EXPECT_EQ(*got, c.want) << label;
    } else {
      EXPECT_FALSE(got) << label << " -> " << got.value_or("");
    }
  }
}

TEST(UiLanguage, ARegionalCatalogBeforeTheLanguage) {
  EXPECT_EQ(catalog_for_languages({"pt-BR"}, {"pt", "pt_BR"}).value_or(""), "pt_BR");
  EXPECT_EQ(catalog_for_languages({"pt-PT"}, {"pt", "pt_BR"}).value_or(""), "pt");
}

}  // namespace
}  // namespace ostrel::platform
