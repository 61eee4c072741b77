// The languages the spelling checker is given: the user's locale over the installed dictionaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tray-base/spell_languages.h"

namespace ostrel::tray_base {
namespace {

using Names = std::vector<std::string>;

TEST(SpellLanguages, FollowTheMessageLocaleAndTheInstalledDictionaries) {
  const Names installed = {"en_AU", "en_US", "de_AT", "de_DE", "de_BE", "fr",
                           "pt_BR", "pt_PT", "sv_FI", "sv_SE", "it_CH"};
  struct Case {
    const char* what;
    LocaleEnv env;
    Names expected;
  };
  const Case cases[] = {
      {"LANG alone, codeset dropped", {"", "", "", "de_DE.UTF-8"}, {"de_DE"}},
      {"LANGUAGE first, then the locale", {"fr:en_US", "", "", "de_DE.UTF-8"}, {"fr", "en_US", "de_DE"}},
      {"LC_MESSAGES, then LANG", {"", "", "en_US.UTF-8", "de_DE.UTF-8"}, {"en_US", "de_DE"}},
      {"LC_ALL stands for both", {"", "fr_FR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"}, {"fr"}},
      {"LANGUAGE under the C locale", {"de_DE", "", "", "C.UTF-8"}, {"de_DE"}},
      {"POSIX likewise names none", {"de:fr", "", "", "POSIX"}, {"de_DE", "fr"}},
      {"a C message locale leaves LANG", {"", "", "C", "de_DE.UTF-8"}, {"de_DE"}},
      {"a C LC_ALL leaves only LANGUAGE", {"fr", "C.UTF-8", "", "de_DE.UTF-8"}, {"fr"}},
      {"C in LANGUAGE names none", {"C:fr", "", "", ""}, {"fr"}},
      {"the C locale alone: none", {"", "", "", "C.UTF-8"}, {}},
      {"nothing set", {"", "", "", ""}, {}},
      {"regional name falls back to the bare language", {"", "", "", "fr_CA.UTF-8"}, {"fr"}},
      {"bare language takes the region named after it", {"de:pt", "", "", "en_US.UTF-8"}, {"de_DE", "pt_PT", "en_US"}},
      {"or where most of its speakers are", {"en:sv", "", "", ""}, {"en_US", "sv_SE"}},
      {"else its first regional dictionary", {"it", "", "", ""}, {"it_CH"}},
      {"another region is not the language", {"", "", "", "en_GB.UTF-8"}, {}},
      {"then the next language of the list", {"en_GB:en", "", "", "en_GB.UTF-8"}, {"en_US"}},
      {"modifier dropped", {"", "", "", "de_DE@euro"}, {"de_DE"}},
      {"each dictionary once", {"pt_BR:pt:pt_BR", "", "", "pt_BR.UTF-8"}, {"pt_BR"}},
      {"empty entries skipped", {"::es:", "", "", "fr_FR.UTF-8"}, {"fr"}},
      {"no dictionary at all", {"", "", "", "ja_JP.UTF-8"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(spell_check_languages(c.env, installed), c.expected) << c.what;
  EXPECT_EQ(spell_check_languages({"", "", "", "en_US.UTF-8"}, {}), Names{}) << "no dictionaries installed";
}

TEST(SpellLanguages, LocaleLanguagesKeepThePriorityOrder) {
  EXPECT_EQ(locale_languages({"pt_BR:pt:en", "", "", "pt_BR.UTF-8"}), (Names{"pt_BR", "pt", "en"}));
  EXPECT_EQ(locale_languages({"", "", "sv_SE.ISO-8859-1", ""}), (Names{"sv_SE"}));
  EXPECT_EQ(locale_languages({"de", "", "en_US.UTF-8", "de_DE.UTF-8"}), (Names{"de", "en_US", "de_DE"}));
}

}  // namespace
}  // namespace ostrel::tray_base
