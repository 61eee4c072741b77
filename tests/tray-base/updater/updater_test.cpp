// The updater against a real HTTPS release server on 127.0.0.1, real
// minisign signatures and real archives.
#include "tray-base/updater/updater.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ostrel/build_config.h"
#include "release_server.h"
#include "tray-base/updater/minisign.h"

namespace ostrel::updater {
namespace {

using namespace testing;
using json = nlohmann::json;

class UpdaterTest : public ::testing::Test {
 protected:
  // A failure here must fail the tests, not skip them.
  static void SetUpTestSuite() {
    try {
      publish_fixtures();
    } catch (const std::exception& e) {
      setup_error_ = e.what();
    }
  }
  void SetUp() override { ASSERT_TRUE(setup_error_.empty()) << "release server set-up: " << setup_error_; }
  static void publish_fixtures() {
    server_ = new ReleaseServer();
    auto& s = *server_;
    auto sig = s.publish_signed("pkg/setup.exe", "MZ installer");
    auto entry = [&](const std::string& url) { return json{{"url", url}, {"signature", sig}}; };
    s.publish_json("newer.json", {{"version", "2.1.0"}, {"platforms", {{"windows-x86_64", entry(s.url("pkg/setup.exe"))}}}});
    s.publish_json("v-prefix.json", {{"version", "v2.1.0"}, {"notes", "n"}, {"pub_date", "2024-05-01T10:00:00Z"},
                                     {"platforms", {{"windows-x86_64", entry(s.url("pkg/setup.exe"))}}}});
    s.publish_json("same.json", {{"version", "2.0.7"}, {"platforms", {{"windows-x86_64", entry("https://x.example/p")}}}});
    s.publish_json("build-meta.json", {{"version", "2.0.7+1"}, {"url", s.url("pkg/setup.exe")}, {"signature", sig}});
    s.publish_json("pre.json", {{"version", "2.0.7-beta"}, {"url", "https://x.example/p"}, {"signature", sig}});
    s.publish_json("no-entry.json", {{"version", "2.0.7"}, {"platforms", {{"linux-x86_64", entry("https://x.example/p")}}}});
    s.publish_json("top-level.json", {{"name", "3.0.0"}, {"url", s.url("pkg/setup.exe")}, {"signature", sig}});
    s.publish_json("no-url.json", {{"version", "3.0.0"}, {"signature", sig}});
    s.publish("not-json.json", "<html>hello</html>");
    s.publish_json("windows/x86_64/nsis/2.0.7.json", {{"version", "2.2.0"}, {"url", s.url("pkg/setup.exe")}, {"signature", sig}});
  }
  static void TearDownTestSuite() { delete server_; }

  std::string url(const std::string& path) { return server_->url(path); }
  std::unique_ptr<Updater> updater(std::vector<std::string> endpoints, RunningCopy copy = ReleaseServer::windows_copy()) {
    auto settings = server_->settings(std::move(endpoints));
    settings.timeout = std::chrono::milliseconds(3000);
    return server_->updater(settings, launcher, std::move(copy));
  }

  static ReleaseServer* server_;
  static std::string setup_error_;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};
ReleaseServer* UpdaterTest::server_;
std::string UpdaterTest::setup_error_;

TEST_F(UpdaterTest, CheckOutcomes) {
  const std::string refused = "https://127.0.0.1:" + std::to_string(refused_port()) + "/newer.json";
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::optional<std::string> found;  // the version found
    std::optional<std::string> error;  // exact, or a prefix when ending in '*'
  } cases[] = {
      {"newer, plain platform key", {url("newer.json")}, "2.1.0", {}},
      {"leading v removed", {url("v-prefix.json")}, "2.1.0", {}},
      {"same version", {url("same.json")}, {}, {}},
      {"added build metadata is newer", {url("build-meta.json")}, "2.0.7+1", {}},
      {"pre-release of the current version is older", {url("pre.json")}, {}, {}},
      {"no entry, even when not newer", {url("no-entry.json")}, {},
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"top-level url and signature, name alias", {url("top-level.json")}, "3.0.0", {}},
      {"204 ends the check", {url("status/204"), url("newer.json")}, {}, {}},
      {"404 only", {url("status/404")}, {}, "Could not fetch a valid release JSON from the remote"},
      {"non-2xx skipped without error", {url("status/500"), url("newer.json")}, "2.1.0", {}},
      {"transport error forgotten after a good manifest", {refused, url("newer.json")}, "2.1.0", {}},
      {"transport error remembered", {refused, url("status/404")}, {}, "http: request to *"},
      {"bad manifest remembered", {url("no-url.json"), url("status/404")}, {},
       "the `url` field was not set on the updater response"},
      {"bad manifest forgotten after a good one", {url("no-url.json"), url("newer.json")}, "2.1.0", {}},
      {"body that is not JSON", {url("not-json.json")}, {}, "invalid release JSON: *"},
      {"redirects followed", {url("redirect/3/newer.json")}, "2.1.0", {}},
      {"redirect to plain http refused", {url("http-redirect/newer.json")}, {}, "http: request to *"},
      {"too slow", {url("slow/5/newer.json")}, {}, "http: request to *"},
      {"placeholders", {url("{{target}}/{{arch}}/%7B%7Bbundle_type%7D%7D/{{current_version}}.json")}, "2.2.0", {}},
  };
  for (const auto& c : cases) {
    auto result = updater(c.endpoints)->check();
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      std::string expected = *c.error;
      if (expected.back() == '*')
        EXPECT_TRUE(result.message().starts_with(expected.substr(0, expected.size() - 1))) << c.name << ": " << result.message();
      else
        EXPECT_EQ(result.message(), expected) << c.name;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.message();
    ASSERT_EQ(result->has_value(), c.found.has_value()) << c.name;
    if (c.found) {
      EXPECT_EQ((*result)->version, *c.found) << c.name;
    }
  }
}

TEST_F(UpdaterTest, FoundReleaseCarriesTheManifestFacts) {
  auto result = updater({url("v-prefix.json")})->check();
  ASSERT_TRUE(result.ok() && result->has_value());
  const auto& release = **result;
  EXPECT_EQ(release.version, "2.1.0");
  EXPECT_EQ(release.notes, "n");
  EXPECT_EQ(release.pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(release.download_url, url("pkg/setup.exe"));
}

TEST_F(UpdaterTest, PlaceholderExpansion) {
  auto copy = ReleaseServer::windows_copy("2.0.7-rc.1+b");
  copy.installer_kind.reset();
  auto u = updater({url("x")}, copy);
  EXPECT_EQ(u->expand_endpoint("https://h/{{target}}-{{arch}}/{{bundle_type}}?v={{current_version}}&w=%7B%7Bcurrent_version%7D%7D"),
            "https://h/windows-x86_64/unknown?v=2.0.7-rc.1%2Bb&w=2.0.7-rc.1%2Bb");
}

TEST_F(UpdaterTest, RequestHeaders) {
  auto u = updater({url("newer.json?headers")});
  auto found = u->check();
  ASSERT_TRUE(found.ok() && found->has_value());
  auto bytes = u->download(**found, nullptr, nullptr);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  bool saw_manifest = false, saw_package = false;
  for (const auto& line : server_->server().log_lines()) {
    if (line.starts_with("/newer.json?headers\t")) {
      saw_manifest = true;
      EXPECT_NE(line.find("\tapplication/json\tostrel-mail-updater/"), std::string::npos) << line;
    }
    if (line.starts_with("/pkg/setup.exe\t")) {
      saw_package = true;
      EXPECT_NE(line.find("\tapplication/octet-stream\tostrel-mail-updater/"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(saw_manifest && saw_package);
}

TEST_F(UpdaterTest, TlsValidationStaysOn) {
  // Without the test certificate trusted, the local server is a stranger.
  auto settings = server_->settings({url("newer.json")});
  auto untrusting = Updater::create(settings, ReleaseServer::windows_copy(), make_curl_http_client({}), launcher);
  ASSERT_TRUE(untrusting.ok());
  auto result = (*untrusting)->check();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.message().starts_with("http: request to ")) << result.message();

  // A trusted certificate issued for another name does not fit 127.0.0.1.
  TempDir dir;
  TestCert wrong_name(dir.path / "tls", "DNS:other.example");
  HttpsServer other(server_->dir() / "www", wrong_name, dir.path / "log");
  auto misnamed = Updater::create(server_->settings({other.url("newer.json")}), ReleaseServer::windows_copy(),
                                  make_curl_http_client(wrong_name.cert), launcher);
  ASSERT_TRUE(misnamed.ok());
  auto misnamed_result = (*misnamed)->check();
  ASSERT_FALSE(misnamed_result.ok());
  EXPECT_TRUE(misnamed_result.message().starts_with("http: request to ")) << misnamed_result.message();
}

TEST_F(UpdaterTest, DownloadStatusProgressAndSizeCap) {
  Release missing;
  missing.version = "2.1.0";
  missing.download_url = url("pkg/missing.exe");
  auto failed = updater({url("x")})->download(missing, nullptr, nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "`Download request failed with status: 404 Not Found`");

  Release release = missing;
  release.download_url = url("pkg/setup.exe");
  std::uint64_t seen = 0;
  std::optional<std::uint64_t> total;
  bool finished = false;
  auto bytes = updater({url("x")})->download(
      release, [&](std::size_t chunk, std::optional<std::uint64_t> t) { seen += chunk, total = t; },
      [&] { finished = true; });
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "MZ installer");
  EXPECT_EQ(seen, 12u);
  EXPECT_EQ(total, 12u);
  EXPECT_TRUE(finished);

  auto settings = server_->settings({url("x")});
  settings.max_package_bytes = 8;
  settings.max_manifest_bytes = 8;
  auto capped = server_->updater(settings, launcher);
  auto too_big = capped->download(release, nullptr, nullptr);
  ASSERT_FALSE(too_big.ok());
  EXPECT_NE(too_big.message().find("exceeds the limit of 8 bytes"), std::string::npos) << too_big.message();
  EXPECT_FALSE(capped->check().ok());
}

TEST_F(UpdaterTest, CreationErrors) {
  auto settings = server_->settings({});
  auto no_endpoints = Updater::create(settings, ReleaseServer::windows_copy(), server_->client(), launcher);
  ASSERT_FALSE(no_endpoints.ok());
  EXPECT_EQ(no_endpoints.message(), "Updater does not have any endpoints set.");

  settings.endpoints = {url("a.json"), "http://127.0.0.1/latest.json"};
  auto insecure = Updater::create(settings, ReleaseServer::windows_copy(), server_->client(), launcher);
  ASSERT_FALSE(insecure.ok());
  EXPECT_EQ(insecure.message(), "The configured updater endpoint must use a secure protocol like `https`.");

  settings.endpoints = {url("a.json")};
  launcher->executable.reset();
  auto no_path = Updater::create(settings, ReleaseServer::windows_copy(), server_->client(), launcher);
  ASSERT_FALSE(no_path.ok());
  EXPECT_EQ(no_path.message(), "Failed to determine updater package extract path.");

  auto built = settings_from_build_config();
  ASSERT_TRUE(built.ok()) << built.message();
  EXPECT_FALSE(built->endpoints.empty());
  EXPECT_EQ(built->install_mode, InstallMode::passive);
}

// Installs, with TMPDIR pointed at a folder of the test's own so that every
// file the updater writes can be seen.
class InstallTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
    fs::create_directories(tmp.path / "t");
    setenv("TMPDIR", (tmp.path / "t").c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir) setenv("TMPDIR", old_tmpdir->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  Release release_for(const std::string& name, const std::string& bytes, bool legacy = false, bool other_key = false) {
    Release r;
    r.version = "2.1.0";
    r.download_url = url("pkg/" + name);
    r.signature = server_->publish_signed("pkg/" + name, bytes, legacy, other_key);
    return r;
  }
  bool nothing_written() { return fs::is_empty(tmp.path / "t"); }

  TempDir tmp;
  std::optional<std::string> old_tmpdir;
};

std::string zip_of(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) write_file(dir / "src" / name, bytes);
  std::string list;
  for (const auto& f : files) list += " " + shell_quote(f.first);
  EXPECT_EQ(run("cd " + shell_quote((dir / "src").string()) + " && zip -q ../p.zip" + list), 0);
  return read_file(dir / "p.zip");
}

TEST_F(InstallTest, EachPackageKindLaunchesItsInstaller) {
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + " msi body";
  const fs::path zips = tmp.path / "zips";
  struct Case {
    const char* name;
    std::string file, bytes;
    bool legacy;
    std::string program_suffix;  // of the launched program
    std::string package_bytes;
  } cases[] = {
      {"nsis exe, prehashed", "a.exe", "MZ nsis body", false, ".exe", "MZ nsis body"},
      {"nsis exe, legacy", "b.exe", "MZ nsis body 2", true, ".exe", "MZ nsis body 2"},
      {"msi", "c.msi", msi, false, "\\System32\\msiexec.exe", msi},
      {"zip, msi listed first", "d.zip",
       zip_of(zips / "1", {{"readme.txt", "r"}, {"app.msi", msi}, {"setup.exe", "MZ zipped"}}), false,
       "\\System32\\msiexec.exe", msi},
      {"zip, exe listed first", "e.zip", zip_of(zips / "2", {{"setup.exe", "MZ zipped"}, {"app.msi", msi}}),
       false, ".exe", "MZ zipped"},
  };
  for (const auto& c : cases) {
    launcher->launches.clear();
    auto status = updater({url("x")})->download_and_install(release_for(c.file, c.bytes, c.legacy), nullptr, nullptr);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.message(), kInstallUnsupported) << c.name;
    ASSERT_EQ(launcher->launches.size(), 1u) << c.name;
    const auto& launch = launcher->launches[0];
    EXPECT_TRUE(launch.command.program.ends_with(c.program_suffix)) << c.name << ": " << launch.command.program;
    EXPECT_EQ(launch.package_bytes, c.package_bytes) << c.name;
    if (c.program_suffix == ".exe")
      EXPECT_EQ(launch.command.parameters, "/P /R /UPDATE /ARGS --start-minimised") << c.name;
    else
      EXPECT_TRUE(launch.command.parameters.ends_with(
          " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--start-minimised\""))
          << c.name << ": " << launch.command.parameters;
    // A failed launch leaves nothing behind.
    EXPECT_TRUE(nothing_written()) << c.name;
  }
}

TEST_F(InstallTest, RejectedPackagesWriteNothing) {
  const fs::path zips = tmp.path / "zips";
  struct Case {
    const char* name;
    Release release;
    std::string_view error;
  } cases[] = {
      {"another key", release_for("k.exe", "MZ x", false, true), kDifferentKey},
      {"unknown kind", release_for("u.bin", "#!/bin/sh\n"), "invalid updater binary format"},
      {"zip without installer", release_for("n.zip", zip_of(zips / "n", {{"readme.txt", "r"}})),
       "binary for the current target not found in the archive"},
  };
  for (const auto& c : cases) {
    auto status = updater({url("x")})->download_and_install(c.release, nullptr, nullptr);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.message(), c.error) << c.name;
    EXPECT_TRUE(launcher->launches.empty()) << c.name;
    EXPECT_TRUE(nothing_written()) << c.name;
  }

  // The bytes on the server changed after signing: one flipped byte.
  auto release = release_for("f.exe", "MZ original");
  server_->publish("pkg/f.exe", "MZ originaM");
  auto status = updater({url("x")})->download_and_install(release, nullptr, nullptr);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), kVerificationFailed);
  EXPECT_TRUE(nothing_written());
}

TEST_F(InstallTest, SuccessfulLaunchKeepsThePackage) {
  launcher->launch_result = {};
  auto status = updater({url("x")})->download_and_install(release_for("ok.exe", "MZ ok"), nullptr, nullptr);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_TRUE(fs::exists(launcher->launches[0].command.program));
  EXPECT_TRUE(launcher->launches[0].command.program.ends_with("-setup.exe"));
}

TEST(DefaultLauncher, ReportsThatInstallingNeedsWindows) {
  auto launcher = make_default_installer_launcher();
  EXPECT_EQ(launcher->launch_and_exit({"setup.exe", "/S"}).message(), kInstallUnsupported);
  auto exe = launcher->current_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_FALSE(exe->parent_path().empty());
}

}  // namespace
}  // namespace ostrel::updater

namespace ostrel::updater {
namespace {

TEST(RunningCopy, ThisBuildLooksForWindowsNsisPackages) {
  auto copy = this_running_copy({"--start-minimised"});
  EXPECT_EQ(copy.current_version, std::string(build_config::version));
  EXPECT_EQ(copy.os, "windows");
  EXPECT_EQ(copy.installer_kind, InstallerKind::nsis);
  EXPECT_EQ(copy.args, (std::vector<std::string>{"--start-minimised"}));
}

}  // namespace
}  // namespace ostrel::updater
