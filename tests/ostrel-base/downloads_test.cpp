#include "ostrel-base/downloads.h"

#include <cstdlib>

#include "platform/utf8.h"
#include "shell_fixture.h"
#include "support/test_env.h"

namespace ostrel::base::testing {
namespace {

TEST(DownloadName, SafeFormIsOneHarmlessPathComponent) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"report.pdf", "report.pdf"},
      {".profile", ".profile"},
      {"a%20b.pdf", "a%20b.pdf"},
      {"..\\..\\x.exe", ".._.._x.exe"},
      {"../../x.exe", ".._.._x.exe"},
      {".", ""},
      {"..", ""},
      {"name. . ", "name"},
      {"a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {std::string("tab\tnl\n", 7), "tab_nl_"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"com1", "_com1"},
      {"LPT9.log", "_LPT9.log"},
      {"console.txt", "console.txt"},
      {"com10", "com10"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
}

TEST(DownloadName, EngineNameThenUrlSegmentThenFallback) {
  struct Case {
    std::string url;
    fs::path proposed;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://x.example/files/ignored.bin", "/tmp/engine/report.pdf", "report.pdf"},
      {"https://x.example/files/a%20b.pdf", "", "a%20b.pdf"},
      {"https://x.example/files/a%20b.pdf?x=1#f", "/tmp/engine/", "a%20b.pdf"},
      {"https://x.example/files/", "", "download"},
      {"blob:https://x.example/uuid", "", "download"},
      {"https://x.example/..%5C..%5Cx.exe", "", "..%5C..%5Cx.exe"},
      {"https://x.example/dir/..", "", "download"},
      {"https://x.example/a", "/tmp/engine/CON", "_CON"},
  };
  for (const auto& c : cases) EXPECT_EQ(download_file_name(c.url, c.proposed), c.expected) << c.url;
}

TEST(DownloadName, LongNamesAreShortenedKeepingTheExtensionAndWholeCharacters) {
  const std::string u = "\xC3\xBC";      // ü, two bytes
  const std::string e = "\xE2\x82\xAC";  // €, three bytes
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"report.pdf", 10, "report.pdf"},
      {"report.pdf", 9, "repor.pdf"},
      {"reportreport", 6, "report"},                          // no extension
      {std::string(6, 'a') + u + "b.pdf", 11, "aaaaaa.pdf"},  // ü would be split: cut before it
      {std::string(5, 'a') + u + "b.pdf", 11, "aaaaa" + u + ".pdf"},
      {e + e + e + ".txt", 10, e + e + ".txt"},
      {e + e + e + ".txt", 9, e + ".txt"},
      {"ab. . .c.pdf", 9, "ab.pdf"},                    // the cut leaves no trailing dots or blanks
      {"a." + std::string(40, 'x'), 10, "a.xxxxxxxx"},  // an "extension" that long is part of the name
      {"xxxxxxxxxx.pdf", 4, "down"},                    // no room for a stem: the fallback's start
  };
  for (const auto& c : cases) EXPECT_EQ(fit_file_name(c.in, c.max), c.out) << c.in << " in " << c.max;

  // The engine's 300-character name comes out at most 255 bytes, valid, with its extension.
  std::string long_name;
  while (long_name.size() < 300) long_name += "Bericht-" + u + "ber-";
  long_name += ".pdf";
  // The engine's path holds the name in UTF-8 (a plain string would be read in the ANSI code page on Windows).
  auto fitted = download_file_name("https://x.example/a",
                                   fs::path("/tmp/engine") / std::u8string(long_name.begin(), long_name.end()));
  EXPECT_LE(fitted.size(), max_file_name_bytes);
  EXPECT_GT(fitted.size(), max_file_name_bytes - 4);
  EXPECT_TRUE(fitted.ends_with(".pdf"));
  EXPECT_TRUE(platform::is_valid_utf8(fitted));
  EXPECT_TRUE(long_name.starts_with(fitted.substr(0, fitted.size() - 4)));
}

class DownloadsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    build();
  }
  fs::path target(const std::string& url, const fs::path& proposed = {}) {
    auto path = download_target(*app, url, proposed);
    write_file(path, "x");  // the engine writes the file there
    return path;
  }
};

TEST_F(DownloadsTest, CollisionNamesKeepEveryEarlierFile) {
  const auto dir = root / "Downloads";
  struct Case {
    std::string name;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"report.pdf", {"report.pdf", "report (1).pdf", "report (2).pdf"}},
      {"archive.tar.gz", {"archive.tar.gz", "archive.tar (1).gz"}},
      {"README", {"README", "README (1)"}},
      {".profile", {".profile", ".profile (1)"}},
  };
  for (const auto& c : cases)
    for (const auto& expected : c.expected)
      EXPECT_EQ(target("https://x.example/d", "/elsewhere/" + c.name), dir / expected) << c.name;

  EXPECT_EQ(target("https://x.example/files/"), dir / "download");
  EXPECT_EQ(target("https://x.example/files/"), dir / "download (1)");
}

TEST_F(DownloadsTest, ALongNameAndItsNumberedSiblingsFitTheFileSystem) {
  const auto dir = root / "Downloads";
  const std::string offered = std::string(300, 'n') + ".pdf";
  std::vector<fs::path> made;
  for (int i = 0; i < 3; ++i) made.push_back(target("https://x.example/d", "/elsewhere/" + offered));
  EXPECT_EQ(made[0], dir / (std::string(max_file_name_bytes - 4, 'n') + ".pdf"));
  EXPECT_EQ(made[1], dir / (std::string(max_file_name_bytes - 8, 'n') + " (1).pdf"));
  EXPECT_EQ(made[2], dir / (std::string(max_file_name_bytes - 8, 'n') + " (2).pdf"));
  for (const auto& path : made) EXPECT_TRUE(fs::exists(path)) << path;  // the real file system took each name
}

TEST_F(DownloadsTest, AllCountersTakenGivesTheExistingName) {
  const auto dir = root / "Downloads";
  write_file(dir / "full.txt", "x");
  for (int i = 1; i <= 9999; ++i) write_file(dir / ("full (" + std::to_string(i) + ").txt"), "");
  EXPECT_EQ(free_target(dir, "full.txt"), dir / "full.txt");
  fs::remove(dir / "full (9999).txt");
  EXPECT_EQ(free_target(dir, "full.txt"), dir / "full (9999).txt");
}

TEST_F(DownloadsTest, ADanglingLinkCountsAsTaken) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine makes none";
#endif
  const auto dir = root / "Downloads";
  fs::create_directories(dir);
  fs::create_symlink(root / "outside.txt", dir / "note.txt");
  EXPECT_EQ(free_target(dir, "note.txt"), dir / "note (1).txt");
  EXPECT_FALSE(fs::exists(root / "outside.txt"));
}

TEST_F(DownloadsTest, EngineFolderIsIgnoredAndTheFileStaysInDownloads) {
  auto path = download_target(*app, "https://x.example/..%5C..%5Cx.exe", root / "elsewhere" / "..\\..\\x.exe");
  EXPECT_EQ(path.parent_path(), root / "Downloads");
  EXPECT_EQ(path.filename().string().find_first_of("/\\"), std::string::npos);
}

TEST_F(DownloadsTest, DownloadsFolderFallbacks) {
  fake->downloads.reset();
  const char* saved = std::getenv("USERPROFILE");
  std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;

  // A profile folder outside the ANSI code page must keep every character.
  for (const fs::path& profile : {root / "profile", root / fs::path(u8"pr\u00f6f\u00efl \u65e5\u672c")}) {
    ostrel::testing::set_env("USERPROFILE", profile);
    EXPECT_EQ(download_target(*app, "https://x.example/a.txt", {}), profile / "Downloads" / "a.txt");
    EXPECT_TRUE(fs::is_directory(profile / "Downloads"));
  }

  ostrel::testing::unset_env("USERPROFILE");
  auto cwd = fs::current_path();
  fs::create_directories(root / "work");
  fs::current_path(root / "work");
  auto path = download_target(*app, "https://x.example/b.txt", {});
  fs::current_path(cwd);
  EXPECT_EQ(path, root / "work" / "Downloads" / "b.txt");
  EXPECT_TRUE(fs::is_directory(root / "work" / "Downloads"));

  if (previous) ostrel::testing::set_env("USERPROFILE", *previous);
}

TEST_F(DownloadsTest, NotificationTexts) {
  struct Case {
    std::optional<fs::path> path;
    bool ok;
    std::string title, body;
  };
  const std::vector<Case> cases = {
      {fs::path("/d/report.pdf"), true, "Ostrel Mail download complete", "report.pdf saved to Downloads"},
      {fs::path("/d/report.pdf"), false, "Ostrel Mail download failed", "Could not download report.pdf"},
      {std::nullopt, false, "Ostrel Mail download failed", "Could not download file"},
      {fs::path("/d/"), true, "Ostrel Mail download complete", "file saved to Downloads"},
#ifndef _WIN32
      {fs::path(std::string("/d/bad\xff.bin")), true, "Ostrel Mail download complete", "file saved to Downloads"},
#endif
  };
  for (const auto& c : cases) {
    announce_download(*app, "Ostrel Mail", c.path, c.ok);
    std::lock_guard l(fake->mutex);
    ASSERT_FALSE(fake->notifications.empty());
    EXPECT_EQ(fake->notifications.back(), std::make_pair(c.title, c.body));
  }
}

#ifdef _WIN32
// Windows names are UTF-16 and may hold a lone surrogate, which has no UTF-8
// form: it is shown, and saved, as the replacement character.
TEST_F(DownloadsTest, ALoneSurrogateNameBecomesTheReplacementCharacter) {
  const fs::path odd(std::wstring(L"C:\\d\\bad\xd800.bin"));
  announce_download(*app, "Ostrel Mail", odd, true);
  {
    std::lock_guard l(fake->mutex);
    ASSERT_FALSE(fake->notifications.empty());
    EXPECT_EQ(fake->notifications.back().second, "bad\xEF\xBF\xBD.bin saved to Downloads");
  }
  EXPECT_EQ(download_file_name("https://x.example/att/1", odd), "bad\xEF\xBF\xBD.bin");
}
#endif

}  // namespace
}  // namespace ostrel::base::testing
