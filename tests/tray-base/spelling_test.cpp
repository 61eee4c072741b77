// The spelling languages: the desktop's, or the user's choice from the tray
// menu, kept in the settings file and applied to the main window at once.
#include "tray-base/spelling.h"

#include "support/test_env.h"
#include "tray_fixture.h"

namespace tray_test {
namespace {

using ostrel::platform::Menu;
using ostrel::platform::MenuItemKind;
using ostrel::tray_base::chosen_spelling;
using ostrel::tray_base::stored_spelling;
using ostrel::tray_base::toggled_spelling;
using Names = std::vector<std::string>;

TEST(SpellingChoice, TheStoredChoiceOrTheDesktops) {
  const Names installed = {"de_DE", "en_US", "fr"};
  const Names desktop = {"de_DE"};
  struct Case {
    const char* what;
    std::optional<Names> stored;
    Names expected;
  };
  const Case cases[] = {
      {"no choice: the desktop's", std::nullopt, {"de_DE"}},
      {"the choice, in its order", Names{"fr", "en_US"}, {"fr", "en_US"}},
      {"an empty choice: off", Names{}, {}},
      {"a dictionary removed since is left out", Names{"pt_BR", "fr"}, {"fr"}},
      {"each once", Names{"fr", "fr"}, {"fr"}},
  };
  for (const auto& c : cases) EXPECT_EQ(chosen_spelling(c.stored, desktop, installed), c.expected) << c.what;

  EXPECT_EQ(toggled_spelling({"de_DE", "fr"}, "de_DE"), Names{"fr"});
  EXPECT_EQ(toggled_spelling({"fr"}, "en_US"), (Names{"fr", "en_US"}));
}

TEST(SpellingChoice, OnlyAListOfNamesIsAChoice) {
  struct Case {
    const char* text;
    std::optional<Names> expected;
  };
  const Case cases[] = {
      {R"({"spellCheckingLanguages": ["de_DE", "fr"]})", Names{"de_DE", "fr"}},
      {R"({"spellCheckingLanguages": []})", Names{}},
      {R"({"spellCheckingLanguages": "de_DE"})", std::nullopt},
      {R"({"spellCheckingLanguages": ["de_DE", 3]})", std::nullopt},
      {R"({"spellCheckingLanguages": null})", std::nullopt},
      {R"({"opacity": 1.0})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto settings = ostrel::tray_base::parse_settings_text(c.text);
    ASSERT_TRUE(settings) << c.text;
    EXPECT_EQ(stored_spelling(*settings), c.expected) << c.text;
  }
}

class SpellingMenu : public TrayWorld {
 protected:
  void SetUp() override {
    TrayWorld::SetUp();
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ostrel::testing::unset_env(name);
    saved_lang = std::getenv("LANG") ? std::getenv("LANG") : "";
    ostrel::testing::set_env("LANG", "de_DE.UTF-8");
  }
  void TearDown() override {
    ostrel::testing::set_env("LANG", saved_lang);
    TrayWorld::TearDown();
  }
  void start_with(Names dictionaries, std::optional<std::string> settings = std::nullopt) {
    StartOptions o;
    o.dictionaries = std::move(dictionaries);
    o.settings_text = std::move(settings);
    start(o);
    ostrel::Status built = ostrel::make_error("not run");
    on_ui([&] { built = ostrel::tray_base::build_tray(*app, layer(), "Ostrel Mail"); });
    ASSERT_TRUE(built.ok()) << built.message();
  }
  Menu menu() {
    auto tray = backend->tray("main-tray");
    std::lock_guard l(tray->mutex);
    return tray->options.menu;
  }
  // The submenu as "id" and "id*" for a checked item; empty when there is none.
  std::vector<std::string> spelling_items() {
    std::vector<std::string> out;
    for (auto& item : menu()) {
      if (item.kind != MenuItemKind::submenu) continue;
      EXPECT_EQ(item.label, "Spelling");
      for (auto& entry : item.items)
        out.push_back(entry.kind == MenuItemKind::separator ? "---" : entry.id + (entry.checked ? "*" : ""));
    }
    return out;
  }
  void choose(const std::string& id) {
    on_ui([&] { backend->tray("main-tray")->options.on_menu(id); });
    settle();
  }
  std::string saved_lang;
};

TEST_F(SpellingMenu, ListsTheInstalledDictionariesWithTheDesktopsChecked) {
  start_with({"fr", "en_US", "de_DE"});
  using V = std::vector<std::string>;
  EXPECT_EQ(spelling_items(), (V{"spelling:de_DE*", "spelling:en_US", "spelling:fr", "---", "spelling-desktop*"}));
  // The menu keeps its place after the settings items.
  auto items = menu();
  ASSERT_GE(items.size(), 4u);
  EXPECT_EQ(items[2].id, "start-minimised");
  EXPECT_EQ(items[3].kind, MenuItemKind::submenu);
  EXPECT_EQ(ostrel::tray_base::spelling_languages(layer()), V{"de_DE"});
}

TEST_F(SpellingMenu, AChoiceIsSavedUnderItsKeyAppliedAndChecked) {
  start_with({"de_DE", "en_US", "fr"});
  clear_window_calls();
  choose("spelling:fr");
  using V = std::vector<std::string>;
  EXPECT_EQ(window_calls(), V{"set_spell_checking_languages:de_DE,fr"});
  auto saved = nlohmann::json::parse(settings_file());
  EXPECT_EQ(saved["spellCheckingLanguages"], nlohmann::json::parse(R"(["de_DE", "fr"])"));
  EXPECT_EQ(spelling_items(), (V{"spelling:de_DE*", "spelling:en_US", "spelling:fr*", "---", "spelling-desktop"}));

  clear_window_calls();
  choose("spelling:de_DE");
  choose("spelling:fr");
  EXPECT_EQ(window_calls(), (V{"set_spell_checking_languages:fr", "set_spell_checking_languages:"}))
      << "the last one off switches checking off";
  EXPECT_EQ(nlohmann::json::parse(settings_file())["spellCheckingLanguages"], nlohmann::json::array());

  clear_window_calls();
  choose("spelling-desktop");
  EXPECT_EQ(window_calls(), V{"set_spell_checking_languages:de_DE"});
  EXPECT_FALSE(nlohmann::json::parse(settings_file()).contains("spellCheckingLanguages"));
  EXPECT_EQ(spelling_items(), (V{"spelling:de_DE*", "spelling:en_US", "spelling:fr", "---", "spelling-desktop*"}));
}

TEST_F(SpellingMenu, TheSavedChoiceHoldsAtTheNextStart) {
  start_with({"de_DE", "en_US"}, R"({"opacity": 1.0, "spellCheckingLanguages": ["en_US", "pt_BR"]})");
  using V = std::vector<std::string>;
  EXPECT_EQ(ostrel::tray_base::spelling_languages(layer()), V{"en_US"}) << "a dictionary not installed is left out";
  EXPECT_EQ(spelling_items(), (V{"spelling:de_DE", "spelling:en_US*", "---", "spelling-desktop"}));
  clear_window_calls();
  choose("spelling:pt_BR");  // from a menu of before: nothing to switch
  choose("spelling:");
  EXPECT_TRUE(window_calls().empty());
  EXPECT_EQ(nlohmann::json::parse(settings_file())["spellCheckingLanguages"],
            nlohmann::json::parse(R"(["en_US", "pt_BR"])"));
}

TEST_F(SpellingMenu, NoDictionariesNoSubmenu) {
  // Windows: the runtime checks in its own languages.
  start_with({});
  EXPECT_TRUE(spelling_items().empty());
  for (auto& item : menu()) EXPECT_NE(item.kind, MenuItemKind::submenu);
  EXPECT_TRUE(ostrel::tray_base::spelling_languages(layer()).empty());
}

}  // namespace
}  // namespace tray_test
