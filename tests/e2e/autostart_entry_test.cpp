// The login-start entry: Exec must hand the launcher exactly our arguments.
#include "platform/gtk/gtk.autostart_entry.h"

#include <gtest/gtest.h>

namespace ostrel::platform::gtk {
namespace {

std::string exec_line(const std::string& entry) {
  auto start = entry.find("\nExec=");
  if (start == std::string::npos) return "";
  start += 6;
  return entry.substr(start, entry.find('\n', start) - start);
}

TEST(AutostartEntry, StartsTheProgramWithoutArgumentsByDefault) {
  auto entry = autostart_entry("Ostrel Mail", "/opt/ostrel/ostrel-mail", {});
  ASSERT_TRUE(entry) << entry.message();
  EXPECT_EQ(*entry,
            "[Desktop Entry]\nType=Application\nName=Ostrel Mail\nExec=/opt/ostrel/ostrel-mail\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntry, QuotesWhatTheLauncherWouldSplitOrExpand) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* exec;
  };
  const Case cases[] = {
      {"/home/a b/ostrel-mail", {}, "\"/home/a b/ostrel-mail\""},
      {"/p", {"--start-minimised"}, "/p --start-minimised"},
      {"/p", {"100%"}, "/p 100%%"},         // % starts a field code
      {"/p", {"$HOME"}, "/p \"\\$HOME\""},  // no expansion
      {"/p", {"say \"hi\""}, "/p \"say \\\"hi\\\"\""},
      {"/p", {"a\\b"}, "/p \"a\\\\\\\\b\""},  // quoting escape, then value escape
      {"/p", {""}, "/p \"\""},
  };
  for (const auto& c : cases) {
    auto entry = autostart_entry("X", c.program, c.args);
    ASSERT_TRUE(entry) << c.exec;
    EXPECT_EQ(exec_line(*entry), c.exec);
  }
}

TEST(AutostartEntry, RefusesTextsAnEntryCannotCarry) {
  EXPECT_FALSE(autostart_entry("X", "/p\nExec=/bin/evil", {}));
  EXPECT_FALSE(autostart_entry("X", "/p", {"a\nb"}));
  EXPECT_FALSE(autostart_entry("X\n[Other]", "/p", {}));
  EXPECT_FALSE(autostart_entry("X", "", {}));
}

// After a package upgrade the running program's file is gone from under it;
// the entry must name the path where the new program now is.
TEST(AutostartEntry, ProgramPathSurvivesAnUpgradeUnderTheRunningProgram) {
  struct Case {
    const char* link;
    const char* path;
  };
  const Case cases[] = {
      {"/usr/bin/ostrel-mail", "/usr/bin/ostrel-mail"},
      {"/usr/bin/ostrel-mail (deleted)", "/usr/bin/ostrel-mail"},
      {"/opt/a (deleted)/ostrel-mail", "/opt/a (deleted)/ostrel-mail"},  // only the kernel's suffix
      {" (deleted)", " (deleted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(running_program_path(c.link), c.path) << c.link;
}

}  // namespace
}  // namespace ostrel::platform::gtk
