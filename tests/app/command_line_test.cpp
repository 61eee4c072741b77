// What a launch asks for, and what the program refuses before it starts.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel::app {
namespace {

struct Accepted {
  std::vector<std::string> args;  // after the program
  bool start_minimised, show_version, show_help;
  std::optional<std::string> mailto;
};

TEST(CommandLine, ReadsWhatALaunchAsksFor) {
  const Accepted cases[] = {
      {{}, false, false, false, std::nullopt},
      {{"--start-minimised"}, true, false, false, std::nullopt},
      {{"--version"}, false, true, false, std::nullopt},
      {{"--help"}, false, false, true, std::nullopt},
      {{"--help", "--version"}, false, true, true, std::nullopt},
      {{"mailto:a@b.example"}, false, false, false, "mailto:a@b.example"},
      // Kept as the desktop passed it: the scheme in any case, the rest untouched.
      {{"MailTo:a@b.example?subject=Hi%20there&body=x y"},
       false,
       false,
       false,
       "MailTo:a@b.example?subject=Hi%20there&body=x y"},
      {{"mailto:"}, false, false, false, "mailto:"},
      {{"--start-minimised", "mailto:x@y.example", "--start-minimised"}, true, false, false, "mailto:x@y.example"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"ostrel-mail"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto line = parse_command_line(args);
    ASSERT_TRUE(line) << line.message();
    EXPECT_EQ(line->start_minimised, c.start_minimised) << args.size();
    EXPECT_EQ(line->show_version, c.show_version);
    EXPECT_EQ(line->show_help, c.show_help);
    EXPECT_EQ(line->mailto, c.mailto);
  }
  // No arguments at all (not even the program) is an ordinary start.
  EXPECT_TRUE(parse_command_line({}));
  // The program's own path is never read as an argument, whatever it looks like.
  auto own_name = parse_command_line({"mailto:a@b.example"});
  ASSERT_TRUE(own_name);
  EXPECT_EQ(own_name->mailto, std::nullopt);
}

TEST(CommandLine, RefusesWhatItDoesNotKnowInOneLine) {
  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  const Refused cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--start-minimized"}, "unknown option '--start-minimized'"},  // one spelling only
      {{"--START-MINIMISED"}, "unknown option '--START-MINIMISED'"},
      {{"--version=1"}, "unknown option '--version=1'"},
      {{"-h"}, "unknown option '-h'"},
      {{"-"}, "unknown option '-'"},
      // A bad option spoils --help too: nothing is answered but the error.
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"https://mail.example/"}, "unexpected argument 'https://mail.example/'"},
      {{"mail:to"}, "unexpected argument 'mail:to'"},
      {{""}, "unexpected argument ''"},
      {{"mailto:a@b.example", "mailto:c@d.example"}, "more than one mailto URL: 'mailto:c@d.example'"},
      // Control characters never break the line.
      {{"--a\nb\r\x1b"},
       "unknown option '--a?b?"
       "?'"},
      {{"--" + std::string(100, 'x')}, "unknown option '--" + std::string(58, 'x') + "...'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"ostrel-mail"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto line = parse_command_line(args);
    ASSERT_FALSE(line) << c.message;
    EXPECT_EQ(line.kind(), ErrorKind::invalid_input) << c.message;
    EXPECT_EQ(line.message(), c.message);
  }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionIsOneLine) {
  auto help = help_text("ostrel-mail");
  for (const char* option : {"--start-minimised", "mailto:", "--version", "--help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_TRUE(help.starts_with("Usage: ostrel-mail "));
  EXPECT_EQ(version_text("Ostrel Mail", "2.0.7"), "Ostrel Mail 2.0.7\n");
}

}  // namespace
}  // namespace ostrel::app
