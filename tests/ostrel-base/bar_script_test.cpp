#include "ostrel-base/bar_script.h"

#include <gtest/gtest.h>

#include "platform/translation.h"
#include "ostrel-base/scripts/scripts.h"

namespace ostrel::base {
namespace {

std::string tricky(std::string_view english) {
  if (english == "Back to mail") return "Retour <au> courrier";
  if (english == "Open in browser") return "L'ouvrir \\ ailleurs";
  return {};
}

TEST(BarScript, LinkTextsInTheUsersLanguageEscapedForTheScriptsStrings) {
  const std::string script(embedded::window_chrome_js);
  ASSERT_NE(script.find(">Back to mail<"), std::string::npos) << "the bar script no longer holds its link texts";
  EXPECT_EQ(bar_script_in_language(script), script);  // English: the embedded bytes

  platform::set_translation_lookup(tricky);
  auto translated = bar_script_in_language(script);
  platform::set_translation_lookup(nullptr);
  EXPECT_NE(translated.find(">Retour &lt;au&gt; courrier<"), std::string::npos);
  EXPECT_NE(translated.find(">L&#39;ouvrir &#92; ailleurs<"), std::string::npos);
  EXPECT_EQ(translated.find(">Back to mail<"), std::string::npos);
  EXPECT_EQ(translated.find(">Open in browser<"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::base
