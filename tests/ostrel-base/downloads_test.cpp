#include "ostrel-base/downloads.h"

#include "ostrel-base/download_notice.h"

#include <cstdlib>

#include "core/utf8.h"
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
  EXPECT_TRUE(is_valid_utf8(fitted));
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

TEST(DownloadNotice, TextsNameTheFileItsFolderAndWhyItFailed) {
  using O = platform::DownloadOutcome;
  const fs::path downloads = fs::path("/home/u") / fs::path(u8"T\u00e9l\u00e9chargements");
  const std::string folder =
      "T\xC3\xA9l\xC3\xA9"
      "chargements";
  const fs::path report = downloads / "report.pdf";
  struct Case {
    std::optional<fs::path> path;
    O outcome;
    std::string title, body;
  };
  const std::vector<Case> cases = {
      {report, O::completed, "Ostrel Mail download complete", "report.pdf saved to " + folder},
      // The folder the file went to, even where that is not the Downloads folder of now.
      {fs::path("/mnt/big/Downloads/a.zip"), O::completed, "Ostrel Mail download complete", "a.zip saved to Downloads"},
      {report, O::network_failed, "Ostrel Mail download failed",
       "Could not download report.pdf: the connection to the server was lost."},
      {report, O::server_failed, "Ostrel Mail download failed",
       "Could not download report.pdf: the server answered with an error instead of the file."},
      {report, O::no_room, "Ostrel Mail download failed",
       "Could not download report.pdf: there is no room left for it in " + folder + "."},
      {report, O::not_writable, "Ostrel Mail download failed",
       "Could not download report.pdf: it could not be written to " + folder + "."},
      {report, O::blocked, "Ostrel Mail download failed", "Could not download report.pdf: it was blocked as unsafe."},
      {report, O::cancelled, "Ostrel Mail download failed", "The download of report.pdf was cancelled."},
      {report, O::failed, "Ostrel Mail download failed", "Could not download report.pdf"},
      // No name from the engine: a word for the file, the Downloads folder's own name.
      {std::nullopt, O::failed, "Ostrel Mail download failed", "Could not download file"},
      {std::nullopt, O::no_room, "Ostrel Mail download failed",
       "Could not download file: there is no room left for it in " + folder + "."},
      {fs::path("/d/"), O::completed, "Ostrel Mail download complete", "file saved to " + folder},
#ifndef _WIN32
      {fs::path(std::string("/d/bad\xff.bin")), O::completed, "Ostrel Mail download complete", "file saved to d"},
      {fs::path(std::string("/bad\xff/x.bin")), O::completed, "Ostrel Mail download complete",
       "x.bin saved to " + folder},
#endif
  };
  for (const auto& c : cases) {
    auto notice = download_notice("Ostrel Mail", c.path, c.outcome, downloads);
    EXPECT_EQ(notice.title, c.title) << (c.path ? c.path->string() : "-");
    EXPECT_EQ(notice.body, c.body) << (c.path ? c.path->string() : "-");
    if (c.outcome != O::completed) {
      EXPECT_TRUE(notice.actions.empty()) << "a failed download offers nothing to open";
    }
  }
}

TEST(DownloadNotice, ActionsOfACompletedDownload) {
  using O = platform::DownloadOutcome;
  auto ids = [](const DownloadNotice& n) {
    std::vector<std::string> out;
    for (auto& a : n.actions) out.push_back(a.id + "=" + a.label);
    return out;
  };
  const fs::path dl("/home/u/Downloads");
  EXPECT_EQ(ids(download_notice("Ostrel Mail", dl / "report.pdf", O::completed, dl)),
            (std::vector<std::string>{"default=Show in folder", "open=Open", "show-in-folder=Show in folder"}));
  // What the desktop would run is only shown in its folder.
  for (std::string name : {"setup.exe", "Run.SH", "evil.desktop", "tool.AppImage", "a.pdf.bat", "x.js"})
    EXPECT_EQ(ids(download_notice("Ostrel Mail", dl / name, O::completed, dl)),
              (std::vector<std::string>{"default=Show in folder", "show-in-folder=Show in folder"}))
        << name;
  for (std::string name : {"notes.txt", "photo.jpeg", "archive.tar.gz", "README", ".profile", "shell.pdf"})
    EXPECT_FALSE(opens_as_program(name)) << name;
  // Nothing the engine named: nothing to act on.
  EXPECT_TRUE(download_notice("Ostrel Mail", std::nullopt, O::completed, dl).actions.empty());
  EXPECT_TRUE(download_notice("Ostrel Mail", fs::path("/d/"), O::completed, dl).actions.empty());
}

TEST_F(DownloadsTest, TheNoticeIsShownWithItsActionsAndTheyReachTheDesktop) {
  const auto file = root / "Downloads" / "report.pdf";
  announce_download(*app, "Ostrel Mail", file, platform::DownloadOutcome::completed);
  announce_download(*app, "Ostrel Mail", file, platform::DownloadOutcome::completed);
  announce_download(*app, "Ostrel Mail", root / "Downloads" / "setup.exe", platform::DownloadOutcome::completed);
  announce_download(*app, "Ostrel Mail", file, platform::DownloadOutcome::network_failed);
  {
    std::lock_guard l(fake->mutex);
    ASSERT_EQ(fake->action_notifications.size(), 4u);
    EXPECT_EQ(fake->action_notifications[0].body, "report.pdf saved to Downloads");
    EXPECT_FALSE(fake->action_notifications[3].on_action) << "a failure has nothing to act on";
  }
  fake->choose_action(0, "open");
  fake->choose_action(1, "show-in-folder");
  fake->drain();
  {
    std::lock_guard l(fake->mutex);
    EXPECT_EQ(fake->opened_paths, std::vector<fs::path>{file});
    EXPECT_EQ(fake->shown_in_folder, std::vector<fs::path>{file});
  }

  // Without a file manager that selects files, the folder is opened instead.
  fake->show_in_folder_error = "org.freedesktop.DBus.Error.ServiceUnknown";
  fake->choose_action(2, "default");
  fake->drain();
  {
    std::lock_guard l(fake->mutex);
    EXPECT_EQ(fake->shown_in_folder.size(), 2u);
    EXPECT_EQ(fake->opened_paths, (std::vector<fs::path>{file, root / "Downloads"}));
    EXPECT_TRUE(fake->violations.empty()) << fake->violations.front();
  }
  EXPECT_TRUE(logged("[ostrel] download: org.freedesktop.DBus.Error.ServiceUnknown"));

  // A program is never opened, even by an id the notice did not offer.
  act_on_download(*app, "open", root / "Downloads" / "setup.exe");
  act_on_download(*app, "rm -rf", file);
  fake->drain();
  std::lock_guard l(fake->mutex);
  EXPECT_EQ(fake->opened_paths.size(), 2u);
  EXPECT_EQ(fake->shown_in_folder.size(), 2u);
}

#ifdef _WIN32
// Windows names are UTF-16 and may hold a lone surrogate, which has no UTF-8
// form: it is shown, and saved, as the replacement character.
TEST_F(DownloadsTest, ALoneSurrogateNameBecomesTheReplacementCharacter) {
  const fs::path odd(std::wstring(L"C:\\d\\bad\xd800.bin"));
  announce_download(*app, "Ostrel Mail", odd, platform::DownloadOutcome::completed);
  {
    std::lock_guard l(fake->mutex);
    ASSERT_FALSE(fake->notifications.empty());
    EXPECT_EQ(fake->notifications.back().second, "bad\xEF\xBF\xBD.bin saved to d");
  }
  EXPECT_EQ(download_file_name("https://x.example/att/1", odd), "bad\xEF\xBF\xBD.bin");
}
#endif

}  // namespace
}  // namespace ostrel::base::testing
