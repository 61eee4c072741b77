#include "platform/find_bar.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using ostrel::ErrorKind;
using ostrel::make_error;
using ostrel::Status;
using ostrel::platform::find_field_step;
using ostrel::platform::FindBar;
using ostrel::platform::FindStep;
using ostrel::platform::KeyPress;

// One record of what the engine was asked and what the bar showed, in order.
struct World : ostrel::platform::FindEngine, ostrel::platform::FindBarView {
  std::vector<std::string> calls;
  bool start_fails = false;

  Status start_search(const std::string& text, unsigned search) override {
    calls.push_back("start " + text + " #" + std::to_string(search));
    if (start_fails) return make_error(ErrorKind::platform, "Start: refused");
    return {};
  }
  Status step_search(bool forward) override {
    calls.push_back(forward ? "next" : "previous");
    return {};
  }
  Status stop_search() override {
    calls.push_back("stop");
    return {};
  }
  void show_bar(bool shown) override { calls.push_back(shown ? "show" : "hide"); }
  void focus_field() override { calls.push_back("focus field"); }
  void focus_page() override { calls.push_back("focus page"); }
  void show_count(const std::string& text, bool none_found) override {
    calls.push_back("count \"" + text + "\"" + (none_found ? " none found" : ""));
  }

  // The calls since the last look.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

using Calls = std::vector<std::string>;

class FindBarTest : public ::testing::Test {
 protected:
  // The bar open with `text` typed and its search started by the engine.
  void searched(const std::string& text, int matches) {
    if (!bar.shown()) {
      ASSERT_TRUE(bar.run(FindStep::open));
    }
    ASSERT_TRUE(bar.field_changed(text));
    bar.search_started(started(), {});
    bar.matches_counted(matches);
    world.take();
  }
  // The number of the last search the engine was asked for.
  unsigned started() const {
    for (auto it = world.calls.rbegin(); it != world.calls.rend(); ++it)
      if (auto at = it->find(" #"); it->rfind("start ", 0) == 0 && at != std::string::npos)
        return static_cast<unsigned>(std::stoul(it->substr(at + 2)));
    return 0;
  }

  World world;
  FindBar bar{world, world};
};

TEST(FindFieldStep, EnterStepsEscapeClosesTheRestIsNotTheBars) {
  struct Case {
    const char* key;
    bool shift, ctrl, alt;
    std::optional<FindStep> step;
  } cases[] = {
      {"Return", false, false, false, FindStep::next},
      {"Return", true, false, false, FindStep::previous},
      {"KP_Enter", false, false, false, FindStep::next},
      {"KP_Enter", true, false, false, FindStep::previous},
      {"Escape", false, false, false, FindStep::close},
      {"Escape", true, false, false, std::nullopt},
      {"Return", false, true, false, std::nullopt},
      {"Return", false, false, true, std::nullopt},
      {"Escape", false, true, false, std::nullopt},
      {"F3", false, false, false, std::nullopt},  // the window's shortcut, as over the page
      {"a", false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    KeyPress key{c.key, c.ctrl, c.shift, c.alt, false};
    EXPECT_EQ(find_field_step(key), c.step) << c.key << " shift=" << c.shift << " ctrl=" << c.ctrl << " alt=" << c.alt;
  }
  EXPECT_EQ(find_field_step(KeyPress{"Return", false, false, false, true}), std::nullopt) << "Super+Return";
}

TEST_F(FindBarTest, TypingSearchesTheCountFollowsStepsGoThroughTheEngineAndEscapeStops) {
  ASSERT_TRUE(bar.run(FindStep::open));
  EXPECT_EQ(world.take(), (Calls{"show", "focus field"})) << "nothing to search yet";

  ASSERT_TRUE(bar.field_changed("apple"));
  EXPECT_EQ(world.take(), (Calls{"start apple #1"}));
  bar.search_started(1, {});
  bar.matches_counted(2);
  EXPECT_EQ(world.take(), (Calls{"count \"2 matches\""}));

  ASSERT_TRUE(bar.run(FindStep::next));
  ASSERT_TRUE(bar.run(FindStep::previous));
  EXPECT_TRUE(bar.field_key(KeyPress{"Return", false, false, false, false}));
  EXPECT_TRUE(bar.field_key(KeyPress{"Return", false, true, false, false}));
  EXPECT_EQ(world.take(), (Calls{"next", "previous", "next", "previous"}));

  bar.matches_counted(1);  // the page changed under the search
  EXPECT_EQ(world.take(), (Calls{"count \"1 match\""}));

  EXPECT_TRUE(bar.field_key(KeyPress{"Escape", false, false, false, false}));
  EXPECT_EQ(world.take(), (Calls{"hide", "focus page", "stop"}));
  EXPECT_FALSE(bar.shown());
  EXPECT_EQ(bar.text(), "apple") << "the text waits for the next open";
  ASSERT_TRUE(bar.run(FindStep::close));
  EXPECT_EQ(world.take(), Calls{}) << "closing a closed bar";
}

TEST_F(FindBarTest, AStepWhileClosedOrEmptyOpensTheBarAndSearchesTheLastTextAgain) {
  ASSERT_TRUE(bar.run(FindStep::next));
  EXPECT_EQ(world.take(), (Calls{"show", "focus field"})) << "F3 before anything was searched";
  ASSERT_TRUE(bar.run(FindStep::previous));
  EXPECT_EQ(world.take(), (Calls{"focus field"})) << "an empty field has nothing to step through";

  searched("pear", 3);
  ASSERT_TRUE(bar.run(FindStep::close));
  world.take();
  ASSERT_TRUE(bar.run(FindStep::previous));
  EXPECT_EQ(world.take(), (Calls{"show", "focus field", "start pear #2"})) << "closing ended the search";
  bar.search_started(2, {});
  bar.matches_counted(3);
  ASSERT_TRUE(bar.run(FindStep::open));
  EXPECT_EQ(world.take(), (Calls{"count \"3 matches\"", "focus field"})) << "open on an open bar";
}

TEST_F(FindBarTest, OnlyTheLatestSearchCountsAndStepsWaitForItsStart) {
  ASSERT_TRUE(bar.run(FindStep::open));
  ASSERT_TRUE(bar.field_changed("a"));
  ASSERT_TRUE(bar.field_changed("ap"));
  EXPECT_EQ(world.take(), (Calls{"show", "focus field", "start a #1", "start ap #2"}));

  bar.search_started(1, {});
  bar.matches_counted(9);  // the engine still counts for "a"
  ASSERT_TRUE(bar.run(FindStep::next));
  ASSERT_TRUE(bar.run(FindStep::next));
  ASSERT_TRUE(bar.run(FindStep::previous));
  EXPECT_EQ(world.take(), Calls{}) << "no step before the engine has the search, no count of an older text";

  bar.search_started(2, {});
  EXPECT_EQ(world.take(), (Calls{"next"})) << "the steps asked for meanwhile, once the search runs";
  bar.matches_counted(0);
  EXPECT_EQ(world.take(), (Calls{"count \"No matches\" none found"}));

  ASSERT_TRUE(bar.run(FindStep::close));
  bar.matches_counted(4);
  bar.search_started(2, {});
  EXPECT_EQ(world.take(), (Calls{"hide", "focus page", "stop"})) << "answers after the bar closed";
}

TEST_F(FindBarTest, AnEmptyFieldStopsTheSearchAndClearsTheCount) {
  searched("kiwi", 1);
  ASSERT_TRUE(bar.field_changed(""));
  EXPECT_EQ(world.take(), (Calls{"count \"\"", "stop"}));
  ASSERT_TRUE(bar.field_changed(""));
  EXPECT_EQ(world.take(), Calls{}) << "the same text again";
  ASSERT_TRUE(bar.run(FindStep::close));
  EXPECT_EQ(world.take(), (Calls{"hide", "focus page"})) << "no search left to stop";
}

TEST_F(FindBarTest, AFailedStartClearsTheCountAndTheNextStepTriesAgain) {
  searched("plum", 2);
  world.start_fails = true;
  EXPECT_EQ(bar.field_changed("plums").kind(), ErrorKind::platform);
  EXPECT_EQ(world.take(), (Calls{"start plums #2", "count \"\""}));
  world.start_fails = false;
  ASSERT_TRUE(bar.run(FindStep::next));
  EXPECT_EQ(world.take(), (Calls{"start plums #3"})) << "no step through a search that never started";

  bar.search_started(3, make_error(ErrorKind::platform, "the page went away"));
  bar.matches_counted(5);
  EXPECT_EQ(world.take(), (Calls{"count \"\""})) << "a start the engine refused later";
  ASSERT_TRUE(bar.run(FindStep::previous));
  EXPECT_EQ(world.take(), (Calls{"start plums #4"}));
}

TEST_F(FindBarTest, AnEngineGoneWithItsWebViewClosesTheBarWithoutAskingIt) {
  searched("fig", 1);
  bar.engine_lost();
  EXPECT_EQ(world.take(), (Calls{"hide"}));
  EXPECT_FALSE(bar.shown());
  ASSERT_TRUE(bar.run(FindStep::open));
  EXPECT_EQ(world.take(), (Calls{"show", "focus field", "start fig #2"})) << "the new web view's find";
}

}  // namespace
