// The updater against a real HTTPS release server on 127.0.0.1, real
// minisign signatures and real archives.
#include "tray-base/updater/updater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <stop_token>
#include <thread>

#include "ostrel/build_config.h"
#include "release_server.h"
#include "tray-base/updater/minisign.h"

namespace ostrel::tray_base::updater {
namespace {

using namespace testing;
using json = nlohmann::json;

// Runs the updater through checks, downloads and installs against a live local release server. The
// server, its manifests and its signed packages are set up once for the suite, and tests build an
// Updater from the server's settings, a description of the running copy and a recording launcher
// that is new for each test. A check turns a manifest into a Release, a download fetches its
// bytes, and an install also checks the signature and platform before it hands the package to the
// launcher. InstallTest adds a private TMPDIR, so that files left on disk can be checked as well.
// The plain tests at the end cover the default launcher and the build configuration and need no
// server.
class UpdaterTest : public ::testing::Test {
 protected:
  // A failure here must fail the tests, not skip them.
  static void SetUpTestSuite() {
    // The exception's text is kept in setup_error_ instead of leaving this function, and SetUp
    // asserts on it, so a broken server shows up with its cause in the tests that needed it.
    try {
      publish_fixtures();
    } catch (const std::exception& e) {
      setup_error_ = e.what();
    }
  }
  void SetUp() override { ASSERT_TRUE(setup_error_.empty()) << "release server set-up: " << setup_error_; }
  // server_ is set before the first publish, so TearDownTestSuite can delete the server even when
  // a later step throws; if the constructor itself throws, the pointer is still null and the
  // delete does nothing.
  static void publish_fixtures() {
    server_ = new ReleaseServer();
    auto& s = *server_;
    // One signature over these 12 bytes serves nearly all the manifests. The length matters
    // elsewhere: the progress test expects exactly 12 bytes, and its size cap of 8 has to stay
    // below it.
    auto sig = s.publish_signed("pkg/setup.exe", "MZ installer");
    auto entry = [&](const std::string& url) { return json{{"url", url}, {"signature", sig}}; };
    s.publish_json("newer.json",
                   {{"version", "2.1.0"}, {"platforms", {{"windows-x86_64", entry(s.url("pkg/setup.exe"))}}}});
    s.publish_json("v-prefix.json", {{"version", "v2.1.0"},
                                     {"notes", "n"},
                                     {"pub_date", "2024-05-01T10:00:00Z"},
                                     {"platforms", {{"windows-x86_64", entry(s.url("pkg/setup.exe"))}}}});
    // The Windows test copy runs 2.0.7, so this manifest offers nothing new. Its package address
    // is a placeholder host, which is enough because a check reads the manifest and does not fetch
    // the package.
    s.publish_json("same.json",
                   {{"version", "2.0.7"}, {"platforms", {{"windows-x86_64", entry("https://x.example/p")}}}});
    // This is the flat form, with url and signature at the top level and no platforms object. The
    // added +1 makes it newer than a plain 2.0.7.
    s.publish_json("build-meta.json", {{"version", "2.0.7+1"}, {"url", s.url("pkg/setup.exe")}, {"signature", sig}});
    s.publish_json("pre.json", {{"version", "2.0.7-beta"}, {"url", "https://x.example/p"}, {"signature", sig}});
    s.publish_json("no-entry.json",
                   {{"version", "2.0.7"}, {"platforms", {{"linux-x86_64", entry("https://x.example/p")}}}});
    // The version stands under "name" here and "version" is absent, so finding 3.0.0 proves that
    // the alias is read.
    s.publish_json("top-level.json", {{"name", "3.0.0"}, {"url", s.url("pkg/setup.exe")}, {"signature", sig}});
    s.publish_json("no-url.json", {{"version", "3.0.0"}, {"signature", sig}});
    s.publish("not-json.json", "<html>hello</html>");
    // The path is what the placeholder case must expand to: target windows, arch x86_64, bundle
    // type nsis, version 2.0.7. No other fixture offers 2.2.0, so finding that version proves this
    // very file was reached.
    s.publish_json("windows/x86_64/nsis/2.0.7.json",
                   {{"version", "2.2.0"}, {"url", s.url("pkg/setup.exe")}, {"signature", sig}});
    s.publish_json("windows-only.json",
                   {{"version", "2.0.7"}, {"platforms", {{"windows-x86_64", entry("https://x.example/p")}}}});
    s.publish_json(
        "both.json",
        {{"version", "2.1.0"},
         {"platforms",
          {{"windows-x86_64", entry(s.url("pkg/setup.exe"))}, {"linux-x86_64", entry(s.url("pkg/linux.deb"))}}}});
    s.publish_json("sub/rel.json",
                   {{"version", "2.1.0"}, {"platforms", {{"windows-x86_64", entry(s.url("pkg/setup.exe"))}}}});
    // 3 MiB is deliberately not a power of two: a buffer that grows by doubling would end at 4
    // MiB, which the memory test can tell from an exact reservation.
    s.publish("pkg/big.bin", std::string(3 << 20, 'b'));
    // 8 KiB lies well under the 64 KiB cap used by the deadline test, so that case can only fail
    // on time and not on size.
    s.publish("pkg/mid.bin", std::string(8 << 10, 'm'));
  }
  // InstallTest inherits these static hooks, so GoogleTest runs them again for that suite: it gets
  // a server of its own, and server_ is assigned anew after this delete.
  static void TearDownTestSuite() { delete server_; }

  std::string url(const std::string& path) { return server_->url(path); }
  // Each call builds a fresh updater, but all of them share the test's launcher, so a test can
  // look at what was launched after the updater is gone.
  std::unique_ptr<Updater> updater(std::vector<std::string> endpoints,
                                   RunningCopy copy = ReleaseServer::windows_copy()) {
    auto settings = server_->settings(std::move(endpoints));
    // Keeps failing requests short. The "too slow" check depends on it: the server's delay there
    // has to outlast these 3 seconds for the request to end as timed_out.
    settings.timeout = std::chrono::milliseconds(3000);
    return server_->updater(settings, launcher, std::move(copy));
  }

  static ReleaseServer* server_;
  // Empty means the set-up succeeded; anything else is the text of the exception that stopped it.
  static std::string setup_error_;
  // GoogleTest constructs a new fixture object for each test, so launches, callbacks and results
  // set on the recorder do not leak from one test into the next.
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
};
ReleaseServer* UpdaterTest::server_;
std::string UpdaterTest::setup_error_;

TEST_F(UpdaterTest, CheckOutcomes) {
  const std::string refused = "https://127.0.0.1:" + std::to_string(refused_port()) + "/newer.json";
  // A case with neither found nor error expects a check that succeeds and offers no update. With
  // error set, found is ignored.
  struct Case {
    const char* name;
    std::vector<std::string> endpoints;
    std::optional<std::string> found;  // the version found
    std::optional<std::string> error;  // exact, or a prefix when ending in '*'
    // Compared only when error is set, so cases that succeed can leave the default alone.
    ErrorKind kind = ErrorKind::invalid_input;
  } cases[] = {
      {"newer, plain platform key", {url("newer.json")}, "2.1.0", {}},
      {"leading v removed", {url("v-prefix.json")}, "2.1.0", {}},
      {"same version", {url("same.json")}, {}, {}},
      {"added build metadata is newer", {url("build-meta.json")}, "2.0.7+1", {}},
      {"pre-release of the current version is older", {url("pre.json")}, {}, {}},
      {"no entry, even when not newer",
       {url("no-entry.json")},
       {},
       "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
       "`platforms` object"},
      {"top-level url and signature, name alias", {url("top-level.json")}, "3.0.0", {}},
      {"204 ends the check", {url("status/204"), url("newer.json")}, {}, {}},
      {"404 only",
       {url("status/404")},
       {},
       "Could not fetch a valid release JSON from the remote",
       ErrorKind::unavailable},
      {"non-2xx skipped without error", {url("status/500"), url("newer.json")}, "2.1.0", {}},
      {"transport error forgotten after a good manifest", {refused, url("newer.json")}, "2.1.0", {}},
      {"transport error remembered", {refused, url("status/404")}, {}, "http: request to *", ErrorKind::unavailable},
      {"bad manifest remembered",
       {url("no-url.json"), url("status/404")},
       {},
       "the `url` field was not set on the updater response"},
      {"bad manifest forgotten after a good one", {url("no-url.json"), url("newer.json")}, "2.1.0", {}},
      {"body that is not JSON", {url("not-json.json")}, {}, "invalid release JSON: *"},
      {"redirects followed", {url("redirect/3/newer.json")}, "2.1.0", {}},
      // "sub/rel.json" exists only below "sub/": a wrong resolution is a 404.
      {"relative redirect keeps the base path", {url("hop/sub/x?loc=rel.json")}, "2.1.0", {}},
      {"relative redirect with dot segments", {url("hop/sub/a/b/c?loc=..%2F..%2Frel.json")}, "2.1.0", {}},
      {"a query holding :// stays relative",
       {url("hop/sub/x?loc=rel.json%3Ffrom%3Dhttps%3A%2F%2Felsewhere.example%2F")},
       "2.1.0",
       {}},
      {"//host/x changes the host",
       {url("hop/x?loc=%2F%2Flocalhost%3A" + std::to_string(server_->server().port()) + "%2Fsub%2Frel.json")},
       "2.1.0",
       {}},
      {"redirect to plain http refused",
       {url("http-redirect/newer.json")},
       {},
       "http: refusing a non-HTTPS address: *"},
      {"relative redirect to plain http refused",
       {url("hop/x?loc=http%3A%2F%2F127.0.0.1%2Fnewer.json")},
       {},
       "http: refusing a non-HTTPS address: *"},
      {"too slow", {url("slow/5/newer.json")}, {}, "http: request to *", ErrorKind::timed_out},
      {"placeholders", {url("{{target}}/{{arch}}/%7B%7Bbundle_type%7D%7D/{{current_version}}.json")}, "2.2.0", {}},
  };
  for (const auto& c : cases) {
    auto result = updater(c.endpoints)->check();
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.kind(), c.kind) << c.name << ": " << result.message();
      std::string expected = *c.error;
      // A trailing star marks a prefix, for messages whose end varies: "http: request to *" drops
      // the star and requires the message to start with "http: request to ". The call to back()
      // needs a non-empty string, so an error must not be given as "".
      if (expected.back() == '*')
        EXPECT_TRUE(result.message().starts_with(expected.substr(0, expected.size() - 1)))
            << c.name << ": " << result.message();
      else
        EXPECT_EQ(result.message(), expected) << c.name;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.message();
    // Has to be fatal: the dereference below is valid only if a release was really found.
    ASSERT_EQ(result->has_value(), c.found.has_value()) << c.name;
    if (c.found) {
      EXPECT_EQ((*result)->version, *c.found) << c.name;
    }
  }
}

TEST_F(UpdaterTest, EachSystemLooksForItsOwnPlatform) {
  struct Case {
    const char* name;
    RunningCopy copy;
    const char* manifest;
    // Must be set whenever error is empty, because the loop dereferences it without a test.
    std::optional<std::string> found_url;  // the package chosen
    std::optional<std::string> error;
  } cases[] = {
      {"linux picks its entry", ReleaseServer::linux_copy(), "both.json", url("pkg/linux.deb"), {}},
      {"windows picks its entry", ReleaseServer::windows_copy(), "both.json", url("pkg/setup.exe"), {}},
      {"linux never takes a windows entry",
       ReleaseServer::linux_copy(),
       "windows-only.json",
       {},
       "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object"},
      {"flat manifest serves linux too (its package is checked at install)",
       ReleaseServer::linux_copy(),
       "top-level.json",
       url("pkg/setup.exe"),
       {}},
  };
  // Both refusals and choices come from the same manifests, so only the running copy differs. A
  // Linux copy has the single key linux-x86_64, while a Windows nsis copy tries
  // windows-x86_64-nsis first and then windows-x86_64.
  for (const auto& c : cases) {
    auto result = updater({url(c.manifest)}, c.copy)->check();
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.message(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.ok() && result->has_value()) << c.name << ": " << (result.ok() ? "" : result.message());
    EXPECT_EQ((*result)->download_url, *c.found_url) << c.name;
  }
}

TEST_F(UpdaterTest, StalledAndTricklingServersFailInsteadOfHanging) {
  // Thresholds shortened through the settings, as a test build may.
  auto low_speed = server_->settings({url("stall/newer.json")});
  // These limits end a stalled or trickling transfer after about a second, with "too slow" in the
  // message. The normal limits would keep the test waiting far longer.
  low_speed.low_speed_bytes = 1024;
  low_speed.low_speed_time = std::chrono::seconds(1);
  // Copied from low_speed, so the endpoint and the one-second window carry over and only the
  // values set below differ.
  auto deadline = low_speed;
  deadline.low_speed_bytes = 10;  // the trickle passes this; only the deadline stops it
  deadline.timeout = std::chrono::milliseconds(1500);
  // Without a configured timeout the deadline follows the size cap: 1 s here.
  auto sized = deadline;
  // The copy brought the 1500 ms timeout along; unless it is cleared, that value would be used and
  // the computed deadline would not be tested.
  sized.timeout.reset();
  sized.max_package_bytes = std::uint64_t{64} * 1024;
  // The deadline is the cap divided by this rate plus the allowance: 65536 bytes at 65536 bytes a
  // second is 1 second, and the allowance of 0 adds nothing.
  sized.slowest_average_rate = std::uint64_t{64} * 1024;
  sized.deadline_allowance = std::chrono::seconds(0);

  // Reduces the download's result to a Status, so that package cases and the manifest case fit one
  // function type and one set of assertions. The bytes are dropped, since each case expects a
  // failure.
  auto download = [&](const UpdaterSettings& settings, const std::string& path) -> Status {
    Release release;
    release.version = "2.1.0";
    release.download_url = url(path);
    auto bytes = server_->updater(settings, launcher)->download(release, nullptr, nullptr);
    return bytes ? Status() : bytes.error();
  };
  struct Case {
    const char* name;
    std::function<Status()> run;
    const char* message_part;
  } cases[] = {
      {"manifest stalls after its headers",
       [&]() -> Status {
         auto checked = server_->updater(low_speed, launcher)->check();
         return checked ? Status() : checked.error();
       },
       "too slow"},
      {"package stalls after its headers", [&] { return download(low_speed, "stall/pkg/setup.exe"); }, "too slow"},
      {"package trickles under the low-speed limit", [&] { return download(low_speed, "trickle/200/pkg/big.bin"); },
       "too slow"},
      {"package beyond the overall deadline", [&] { return download(deadline, "trickle/4000/pkg/big.bin"); },
       "timed out"},
      {"deadline sized for the cap", [&] { return download(sized, "trickle/4000/pkg/mid.bin"); }, "timed out"},
  };
  for (const auto& c : cases) {
    auto outcome = c.run();
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.kind(), ErrorKind::timed_out) << c.name << ": " << outcome.message();
    EXPECT_TRUE(outcome.message().starts_with("http: request to ")) << c.name << ": " << outcome.message();
    // Both limits report timed_out, so only the wording shows which of them ended the request:
    // "too slow" for the low-speed limit, "timed out" for the deadline.
    EXPECT_NE(outcome.message().find(c.message_part), std::string::npos) << c.name << ": " << outcome.message();
  }
}

// A stop ends a request wherever it waits: for the body after the headers
// (the server would stall for the low-speed minute), between chunks of a
// trickling body, or before it starts; the updater installs nothing then.
TEST_F(UpdaterTest, AStopEndsTheRequestWhereverItWaits) {
  Release trickling;
  trickling.version = "2.1.0";
  trickling.download_url = url("trickle/200/pkg/big.bin");
  auto server_saw = [&](const std::string& path) {
    auto lines = server_->server().log_lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with("/" + path); });
  };
  struct Case {
    const char* name;
    std::string address;  // of the request that is stopped
    std::function<Status(Updater&, std::stop_source&)> run;
  } cases[] = {
      {"waiting for the manifest's body", url("stall/newer.json"),
       [&](Updater& u, std::stop_source& stop) -> Status {
         // The check blocks this thread, so the stop has to come from another one. The wait is
         // bounded at 3000 rounds of 10 ms, 30 seconds, after which the stop is requested anyway.
         // The jthread is joined on leaving the lambda, which keeps the captured references valid
         // while it runs.
         std::jthread stopper([&] {
           for (int i = 0; i < 3000 && !server_saw("stall/newer.json"); ++i)
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
           stop.request_stop();
         });
         auto checked = u.check();
         return checked ? Status() : checked.error();
       }},
      {"between chunks of the package", trickling.download_url,
       [&](Updater& u, std::stop_source& stop) -> Status {
         // The progress callback asks for the stop from inside the transfer, at the first chunk,
         // so the case needs no timing. Further chunks may call it again; a repeated request_stop
         // has no effect.
         auto bytes = u.download(
             trickling, [&](std::size_t, std::optional<std::uint64_t>) { stop.request_stop(); }, nullptr);
         return bytes ? Status() : bytes.error();
       }},
      {"before the download starts", url("pkg/setup.exe"),
       [&](Updater& u, std::stop_source& stop) -> Status {
         stop.request_stop();
         Release release = trickling;
         release.download_url = url("pkg/setup.exe");
         // Uses the full install path, so the empty launch list at the end of the test also covers
         // a stop that came before anything was fetched. The release has no signature, which does
         // not matter because the stop is reported first.
         auto installed = u.download_and_install(release);
         return installed ? Status() : installed.error();
       }},
  };
  for (auto& c : cases) {
    // Built directly and not through the fixture's updater(), whose 3-second timeout could end the
    // stalled request before the stop does.
    auto settings = server_->settings({url("stall/newer.json")});
    auto u = server_->updater(settings, launcher);
    std::stop_source stop;
    // The token is attached before the run starts, because each case then requests its stop from
    // within the running call.
    u->stop_on(stop.get_token());
    // Bounded well below the server's minute: a request the stop missed fails here.
    auto outcome = std::async(std::launch::async, [&] { return c.run(*u, stop); });
    // Running the case on its own thread is what makes a time limit possible. If the limit passes,
    // the future's destructor still waits for the run to end; being declared last, it is destroyed
    // first, so the updater and stop source outlive the thread.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
    auto status = outcome.get();
    ASSERT_FALSE(status.ok()) << c.name;
    // The kind separates a stop from a timeout: a request ended by one of its limits would say
    // timed_out.
    EXPECT_EQ(status.kind(), ErrorKind::cancelled) << c.name << ": " << status.message();
    EXPECT_EQ(status.message(), "http: request to " + c.address + " stopped") << c.name;
  }
  EXPECT_TRUE(launcher->launches.empty()) << "nothing is installed after a stop";
}

TEST_F(UpdaterTest, PackageMemoryIsReservedFromContentLength) {
  Release release;
  release.version = "2.1.0";
  // The same 3 MiB come once with a Content-Length and once chunked. Both must arrive whole, but
  // only the first states a size in advance, so only that one is held to the capacity limit. No
  // signature is set, since download returns bytes without checking one; that belongs to the
  // install.
  for (const char* path : {"pkg/big.bin", "chunked/pkg/big.bin"}) {
    release.download_url = url(path);
    auto bytes = updater({url("x")})->download(release, nullptr, nullptr);
    ASSERT_TRUE(bytes.ok()) << path << ": " << bytes.message();
    EXPECT_EQ(bytes->size(), 3u << 20) << path;
    // A stated length is one allocation of that size; a doubling buffer
    // would sit at 4 MiB here.
    if (std::string_view(path).starts_with("pkg/")) {
      // The 4096 bytes of slack allow for the string rounding its capacity up: the limit is
      // 3149824 bytes, still far below the 4194304 of a doubled buffer.
      EXPECT_LT(bytes->capacity(), (3u << 20) + 4096) << path;
    }
  }
}

TEST_F(UpdaterTest, FoundReleaseCarriesTheManifestFacts) {
  auto result = updater({url("v-prefix.json")})->check();
  // Two layers are unwrapped below: the result, which holds a value only on success, and the
  // optional inside it, which is empty when there is no update. Both must be tested first.
  ASSERT_TRUE(result.ok() && result->has_value());
  const auto& release = **result;
  EXPECT_EQ(release.version, "2.1.0");
  EXPECT_EQ(release.notes, "n");
  EXPECT_EQ(release.pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(release.download_url, url("pkg/setup.exe"));
}

TEST_F(UpdaterTest, PlaceholderExpansion) {
  auto copy = ReleaseServer::windows_copy("2.0.7-rc.1+b");
  // Without an installer kind, {{bundle_type}} expands to "unknown" instead of leaving a gap in
  // the path.
  copy.installer_kind.reset();
  // The endpoint is never requested here; it is given because an updater cannot be created without
  // one.
  auto u = updater({url("x")}, copy);
  // Placeholders are replaced in plain and in percent-encoded form, %7B%7B...%7D%7D. The version's
  // plus sign must come out as %2B, since servers commonly read a bare + in a query as a blank.
  EXPECT_EQ(u->expand_endpoint(
                "https://h/{{target}}-{{arch}}/{{bundle_type}}?v={{current_version}}&w=%7B%7Bcurrent_version%7D%7D"),
            "https://h/windows-x86_64/unknown?v=2.0.7-rc.1%2Bb&w=2.0.7-rc.1%2Bb");
}

TEST_F(UpdaterTest, RequestHeaders) {
  // The log belongs to the whole suite, so the query serves as a marker: only this test's manifest
  // request begins with "/newer.json?headers".
  auto u = updater({url("newer.json?headers")});
  auto found = u->check();
  ASSERT_TRUE(found.ok() && found->has_value());
  auto bytes = u->download(**found, nullptr, nullptr);
  ASSERT_TRUE(bytes.ok()) << bytes.message();
  // Without these flags the loop would pass on a log that holds neither request.
  bool saw_manifest = false, saw_package = false;
  for (const auto& line : server_->server().log_lines()) {
    if (line.starts_with("/newer.json?headers\t")) {
      saw_manifest = true;
      EXPECT_NE(line.find("\tapplication/json\tostrel-mail-updater/"), std::string::npos) << line;
    }
    // This path carries no marker, so the expectation applies to each logged request for the
    // package, including those of earlier tests.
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
  // The client is given no certificate to trust, while the address and manifest are the ones that
  // succeed in other tests. Creation still works, because the connection is made only by the
  // check.
  auto untrusting = Updater::create(settings, ReleaseServer::windows_copy(), make_curl_http_client({}), launcher);
  ASSERT_TRUE(untrusting.ok());
  auto result = (*untrusting)->check();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.kind(), ErrorKind::platform) << "an untrusted peer is refused, not missing";
  EXPECT_TRUE(result.message().starts_with("http: request to ")) << result.message();

  // A trusted certificate issued for another name does not fit 127.0.0.1.
  TempDir dir;
  TestCert wrong_name(dir.path / "tls", "DNS:other.example");
  // Serves the same folder as the main server, so the manifest does exist there and a missing file
  // cannot be the reason for the failure. It is declared after the folder and the certificate it
  // uses, and is therefore destroyed before them.
  HttpsServer other(server_->dir() / "www", wrong_name, dir.path / "log");
  auto misnamed = Updater::create(server_->settings({other.url("newer.json")}), ReleaseServer::windows_copy(),
                                  make_curl_http_client(wrong_name.cert), launcher);
  ASSERT_TRUE(misnamed.ok());
  auto misnamed_result = (*misnamed)->check();
  ASSERT_FALSE(misnamed_result.ok());
  EXPECT_TRUE(misnamed_result.message().starts_with("http: request to ")) << misnamed_result.message();
}

TEST_F(UpdaterTest, AMissingHttpLibraryFailsEachCheckWithItsName) {
  // libcurl is loaded at the first request. Without it a check fails with
  // a line that names what is missing, each time, and nothing is sent.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The query marks these requests, so the search of the shared log below cannot be misled by
    // another test's request for the same manifest.
    auto settings = server_->settings({url("newer.json?no-library")});
    auto created =
        Updater::create(settings, ReleaseServer::windows_copy(),
                        make_curl_http_client(server_->cert().cert, "libostrel-no-such-curl.so.4"), launcher);
    // Creation succeeds even with the bad library name; the failure belongs to the check, where
    // the library is first needed.
    ASSERT_TRUE(created.ok());
    auto result = (*created)->check();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.kind(), ErrorKind::unavailable);
    EXPECT_TRUE(result.message().starts_with("http: cannot load libostrel-no-such-curl.so.4: ")) << result.message();
  }
  for (const auto& line : server_->server().log_lines())
    EXPECT_FALSE(line.starts_with("/newer.json?no-library")) << line;
  // The system's library still answers in the same process.
  auto found = updater({url("newer.json")})->check();
  EXPECT_TRUE(found.ok()) << found.message();
}

TEST_F(UpdaterTest, DownloadStatusProgressAndSizeCap) {
  Release missing;
  missing.version = "2.1.0";
  missing.download_url = url("pkg/missing.exe");
  auto failed = updater({url("x")})->download(missing, nullptr, nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.kind(), ErrorKind::unavailable);
  EXPECT_EQ(failed.message(), "`Download request failed with status: 404 Not Found`");

  // Copies the version from the release above and replaces only the address, so the two downloads
  // differ in nothing but the file.
  Release release = missing;
  release.download_url = url("pkg/setup.exe");
  std::uint64_t seen = 0;
  std::optional<std::uint64_t> total;
  bool finished = false;
  auto bytes = updater({url("x")})
                   ->download(
                       release, [&](std::size_t chunk, std::optional<std::uint64_t> t) { seen += chunk, total = t; },
                       [&] { finished = true; });
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "MZ installer");
  // The chunk sizes must add up to the 12 bytes of "MZ installer", however the transfer was split,
  // and the total last reported must agree with that sum.
  EXPECT_EQ(seen, 12u);
  EXPECT_EQ(total, 12u);
  EXPECT_TRUE(finished);

  auto settings = server_->settings({url("x")});
  // Below the 12 bytes of the package, so the download has to be refused. That is invalid_input
  // and not a network failure, and the message names the limit.
  settings.max_package_bytes = 8;
  settings.max_manifest_bytes = 8;
  auto capped = server_->updater(settings, launcher);
  auto too_big = capped->download(release, nullptr, nullptr);
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.kind(), ErrorKind::invalid_input);
  EXPECT_NE(too_big.message().find("exceeds the limit of 8 bytes"), std::string::npos) << too_big.message();
  EXPECT_FALSE(capped->check().ok());
}

TEST_F(UpdaterTest, CreationErrors) {
  auto settings = server_->settings({});
  auto no_endpoints = Updater::create(settings, ReleaseServer::windows_copy(), server_->client(), launcher);
  ASSERT_FALSE(no_endpoints.ok());
  EXPECT_EQ(no_endpoints.kind(), ErrorKind::invalid_input);
  EXPECT_EQ(no_endpoints.message(), "Updater does not have any endpoints set.");

  // The first address is acceptable and only the second uses plain http, so the refusal shows that
  // checking does not end with the first endpoint.
  settings.endpoints = {url("a.json"), "http://127.0.0.1/latest.json"};
  auto insecure = Updater::create(settings, ReleaseServer::windows_copy(), server_->client(), launcher);
  ASSERT_FALSE(insecure.ok());
  EXPECT_EQ(insecure.kind(), ErrorKind::invalid_input);
  EXPECT_EQ(insecure.message(), "The configured updater endpoint must use a secure protocol like `https`.");

  settings.endpoints = {url("a.json")};
  // With valid endpoints back in place, the missing executable path is the only thing left to
  // fail. The change stays in this test, because the launcher is its own.
  launcher->executable.reset();
  auto no_path = Updater::create(settings, ReleaseServer::windows_copy(), server_->client(), launcher);
  ASSERT_FALSE(no_path.ok());
  EXPECT_EQ(no_path.kind(), ErrorKind::unavailable);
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
    // Saved before the override below. An unset variable stays nullopt, which TearDown needs in
    // order to tell "was unset" from "was empty".
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
    fs::create_directories(tmp.path / "t");
    setenv("TMPDIR", (tmp.path / "t").c_str(), 1);
  }
  // TMPDIR belongs to the whole process, so leaving it changed would point later tests at a folder
  // made for this one. It also undoes hostile_tmpdir, since the saved value dates from before
  // either change.
  void TearDown() override {
    if (old_tmpdir)
      setenv("TMPDIR", old_tmpdir->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // Publishes the bytes under pkg/ with a fresh signature and returns the Release a check would
  // have found, so install tests need no manifest. With other_key the signature is made with a key
  // the updater does not accept; an empty comment leaves minisign's own in place.
  Release release_for(const std::string& name, const std::string& bytes, bool legacy = false, bool other_key = false,
                      const std::string& comment = "") {
    Release r;
    r.version = "2.1.0";
    r.download_url = url("pkg/" + name);
    r.signature = server_->publish_signed("pkg/" + name, bytes, legacy, other_key, comment);
    return r;
  }
  // Nothing of the updater's in TMPDIR (the tests' own stand-ins may be).
  bool nothing_written() {
    // Looks only in the folder chosen by SetUp. Tests that call hostile_tmpdir move TMPDIR
    // elsewhere and have to inspect the folder it returns.
    for (const auto& entry : fs::directory_iterator(tmp.path / "t"))
      if (!entry.path().filename().string().starts_with("ostrel-updater-test-")) return false;
    return true;
  }
  // Points TMPDIR at a folder whose name a shell would act on.
  fs::path hostile_tmpdir() {
    // The blank would split the path into several words, and the $( ) and the semicolon would each
    // run a touch command. A shell that saw this name unquoted would leave INJECTED files in its
    // working directory.
    auto dir = tmp.path / "t $(touch INJECTED) ;touch INJECTED2";
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    return dir;
  }

  TempDir tmp;
  std::optional<std::string> old_tmpdir;
};

// Entries are added in the order given, which matters because the updater takes the first
// installer in an archive. Each call needs a dir of its own: zip updates an existing p.zip, so a
// second call would keep the earlier entries.
std::string zip_of(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) write_file(dir / "src" / name, bytes);
  std::string list;
  for (const auto& f : files) list += " " + shell_quote(f.first);
  // Changing into src first stores the entries under their bare names, without the temporary path.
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
    // What the installer receives: for a zip, this is the extracted file and not the archive.
    std::string package_bytes;
  } cases[] = {
      {"nsis exe, prehashed", "a.exe", "MZ nsis body", false, ".exe", "MZ nsis body"},
      {"nsis exe, legacy", "b.exe", "MZ nsis body 2", true, ".exe", "MZ nsis body 2"},
      {"msi", "c.msi", msi, false, "\\System32\\msiexec.exe", msi},
      {"zip, msi listed first", "d.zip",
       zip_of(zips / "1", {{"readme.txt", "r"}, {"app.msi", msi}, {"setup.exe", "MZ zipped"}}), false,
       "\\System32\\msiexec.exe", msi},
      {"zip, exe listed first", "e.zip", zip_of(zips / "2", {{"setup.exe", "MZ zipped"}, {"app.msi", msi}}), false,
       ".exe", "MZ zipped"},
  };
  for (const auto& c : cases) {
    // The recorder keeps adding launches, so without this the count of one below would fail from
    // the second case on.
    launcher->launches.clear();
    auto status = updater({url("x")})->download_and_install(release_for(c.file, c.bytes, c.legacy));
    // The recorder refuses launches unless a test sets launch_result, so each case here follows
    // the path of an installer that could not start.
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.kind(), ErrorKind::cancelled) << c.name << ": the launcher's kind reaches the caller";
    EXPECT_EQ(status.message(), blocked_launch) << c.name;
    EXPECT_EQ(launcher->exits, 0) << c.name << ": an installer that did not start must not end the program";
    ASSERT_EQ(launcher->launches.size(), 1u) << c.name;
    const auto& launch = launcher->launches[0];
    EXPECT_TRUE(launch.command.program.ends_with(c.program_suffix)) << c.name << ": " << launch.command.program;
    EXPECT_EQ(launch.package_bytes, c.package_bytes) << c.name;
    // Compares the expected suffix and not the launched program, because msiexec.exe ends in .exe
    // too and would take the wrong branch.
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
  const std::string deb = server_->debian_package("2.1.0");
  struct Case {
    const char* name;
    // The releases are built while the array is initialised, so all packages are already published
    // and signed when the first case runs. The file names must therefore differ, or a later
    // package would replace an earlier one.
    Release release;
    std::string error;
    RunningCopy copy = ReleaseServer::windows_copy();
  } cases[] = {
      {"another key", release_for("k.exe", "MZ x", false, true), std::string(different_key)},
      {"unknown kind", release_for("u.bin", "#!/bin/sh\n"), "invalid updater binary format"},
      {"zip without installer", release_for("n.zip", zip_of(zips / "n", {{"readme.txt", "r"}})),
       "binary for the current target not found in the archive"},
      {"signed for another file", release_for("new.exe", "MZ old", false, false, "timestamp:1\tfile:old.exe\thashed"),
       std::string(signed_for_another_file) + "`old.exe`, not `new.exe`"},
      {"windows installer on linux", release_for("w.exe", "MZ w"),
       std::string(wrong_platform) + "a Windows installer (.exe) cannot be installed on linux-x86_64",
       ReleaseServer::linux_copy()},
      {"windows archive on linux", release_for("w.zip", zip_of(zips / "w", {{"setup.exe", "MZ"}})),
       std::string(wrong_platform) + "an archive of Windows installers (.zip) cannot be installed on linux-x86_64",
       ReleaseServer::linux_copy()},
      {"debian package on windows", release_for("d.deb", deb),
       std::string(wrong_platform) + "a Debian package (.deb) cannot be installed on windows-x86_64"},
  };
  for (const auto& c : cases) {
    auto status = updater({url("x")}, c.copy)->download_and_install(c.release);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.kind(), ErrorKind::invalid_input) << c.name << ": a package we refuse is bad input";
    EXPECT_EQ(status.message(), c.error) << c.name;
    EXPECT_TRUE(launcher->launches.empty()) << c.name;
    EXPECT_TRUE(launcher->opened.empty()) << c.name;
    // Shows that the refusal comes before anything reaches the disk: no package file and no folder
    // may be left, even for archives that had to be opened.
    EXPECT_TRUE(nothing_written()) << c.name;
  }

  // The bytes on the server changed after signing: one flipped byte.
  auto release = release_for("f.exe", "MZ original");
  // Replaces the file after release holds the signature of the old bytes. The new content has the
  // same length, 11 bytes, so neither a size check nor the file name could notice the change.
  server_->publish("pkg/f.exe", "MZ originaM");
  auto status = updater({url("x")})->download_and_install(release);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), verification_failed);
  EXPECT_TRUE(nothing_written());
}

TEST_F(InstallTest, SignedFileNamesThatFitAreAccepted) {
  // A default-constructed result means success, replacing the recorder's usual refusal.
  launcher->launch_result = {};
  struct Case {
    const char* name;
    // An empty comment keeps the one minisign writes itself. In the last case the address says
    // with%20blank.exe and the signature says "with blank.exe", so the address must be
    // percent-decoded before the names are compared.
    std::string file, comment;
  } cases[] = {
      {"minisign's own comment", "own.exe", ""},
      {"bare comment without a file name", "bare.exe", "release 2.1.0"},
      {"percent-encoded address", "with%20blank.exe", "timestamp:1\tfile:with blank.exe"},
  };
  for (const auto& c : cases) {
    auto release = release_for(c.file, "MZ fits", false, false, c.comment);
    auto outcome = updater({url("x")})->download_and_install(release);
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.message();
  }
}

TEST_F(InstallTest, AStartedInstallerEndsTheProgramAfterTheLastSave) {
  launcher->launch_result = {};
  // The three callbacks write to one list, so their order can be compared exactly. The caller's
  // last save belongs between launch and exit: after the exit it would never run, and before the
  // launch it could be followed by a failed start.
  std::vector<std::string> order;
  launcher->on_launch = [&] { order.push_back("launch"); };
  launcher->on_exit = [&] { order.push_back("exit"); };
  auto outcome = updater({url("x")})->download_and_install(release_for("ok.exe", "MZ ok"), [&] {
    order.push_back("before exit");
  });
  ASSERT_TRUE(outcome.ok()) << outcome.message();
  EXPECT_EQ(*outcome, InstallOutcome::installer_started);
  EXPECT_EQ(order, (std::vector<std::string>{"launch", "before exit", "exit"}));
  ASSERT_EQ(launcher->launches.size(), 1u);
  // Unlike a failed launch, a successful one must leave the file in place, because the installer
  // runs from it after the program has ended.
  EXPECT_TRUE(fs::exists(launcher->launches[0].command.program));
  EXPECT_TRUE(launcher->launches[0].command.program.ends_with("-setup.exe"));
}

// The real launcher with a stand-in opener first on PATH.
TEST_F(InstallTest, DebianPackageGoesToTheDesktopOpener) {
  const std::string deb = server_->debian_package("2.1.0");
  auto real = std::shared_ptr<InstallerLauncher>(make_default_installer_launcher());
  auto linux_updater = [&] {
    return server_->updater(server_->settings({url("x")}), real, ReleaseServer::linux_copy());
  };
  const auto release = release_for("ostrel-mail_2.1.0_amd64.deb", deb);
  const auto tmpdir = hostile_tmpdir();
  // A touch started by a shell would use relative names, so INJECTED files would appear here and
  // not in TMPDIR.
  const auto cwd = fs::current_path();

  struct Case {
    const char* name;
    const char* opener;  // the stand-in's name
    int exit_status;
    // gio needs its subcommand "open" before the file, while xdg-open takes the file alone.
    std::vector<std::string> leading_args;  // before the file
  } cases[] = {
      {"xdg-open", "xdg-open", 0, {}},
      {"gio open when there is no xdg-open", "gio", 0, {"open"}},
  };
  for (const auto& c : cases) {
    OpenerStandIn opener(c.opener, c.exit_status, /*keep_path=*/false);
    auto outcome = linux_updater()->download_and_install(release);
    ASSERT_TRUE(outcome.ok()) << c.name << ": " << outcome.message();
    EXPECT_EQ(*outcome, InstallOutcome::opened_by_desktop) << c.name;
    auto args = opener.arguments();
    // The exact count proves that the path arrived as one argument despite its blanks. It must
    // also be fatal, because the comparison below reads as many arguments as leading_args holds.
    ASSERT_EQ(args.size(), c.leading_args.size() + 1) << c.name;
    EXPECT_TRUE(std::equal(c.leading_args.begin(), c.leading_args.end(), args.begin())) << c.name;
    // One argument, the whole path, inside a fresh folder under TMPDIR.
    fs::path opened = args.back();
    EXPECT_EQ(opened.parent_path().parent_path(), tmpdir) << c.name << ": " << opened;
    EXPECT_EQ(opened.extension(), ".deb") << c.name;
    // These are the bytes the opener read while it ran; the next line reads the file again after
    // the install has returned, to show that it was not removed.
    EXPECT_EQ(opener.opened_bytes(), deb) << c.name;
    EXPECT_EQ(read_file(opened), deb) << c.name << ": the package stays for the installer";
  }
  EXPECT_FALSE(fs::exists(cwd / "INJECTED") || fs::exists(cwd / "INJECTED2")) << "the path went through a shell";
}

TEST_F(InstallTest, ANewerPackageRemovesTheOnesHandedOverBeforeAndDayOldLeftovers) {
  const std::string deb = server_->debian_package("2.1.2");
  auto real = std::shared_ptr<InstallerLauncher>(make_default_installer_launcher());
  const auto release = release_for("ostrel-mail_2.1.2_amd64.deb", deb);
  const auto tmpdir = hostile_tmpdir();
  // 48 hours is clearly past the one-day limit for leftovers, so the result does not hang on a few
  // seconds.
  const auto two_days_ago = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // Both folders are equally old and only one has the updater's prefix, so the test shows that age
  // alone does not get a folder removed.
  for (const char* name : {"ostrel-update-0123456789abcdef", "unrelated-folder"}) {
    write_file(tmpdir / name / "old.deb", "old");
    // Has to follow the write, since creating a file inside a folder updates the folder's
    // modification time and would make it look new again.
    fs::last_write_time(tmpdir / name, two_days_ago);
  }
  write_file(tmpdir / "ostrel-update-fedcba9876543210" / "busy.deb", "another run's, just made");
  OpenerStandIn opener("xdg-open", 0, /*keep_path=*/false);
  std::vector<fs::path> handed;
  // Each run hands over a new folder and removes the one from the run before: the second run
  // removes handed[0], the third removes handed[1], and handed[2] remains.
  for (int run = 0; run < 3; ++run) {
    auto outcome = server_->updater(server_->settings({url("x")}), real, ReleaseServer::linux_copy())
                       ->download_and_install(release);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    // The opener's last argument is the package file, so its parent is the folder that the next
    // run has to clear.
    handed.push_back(fs::path(opener.arguments().back()).parent_path());
  }
  EXPECT_FALSE(fs::exists(handed[0]));
  EXPECT_FALSE(fs::exists(handed[1]));
  EXPECT_TRUE(fs::exists(handed[2])) << "the newest stays for the installer";
  EXPECT_FALSE(fs::exists(tmpdir / "ostrel-update-0123456789abcdef")) << "a day-old leftover goes";
  EXPECT_TRUE(fs::exists(tmpdir / "ostrel-update-fedcba9876543210")) << "a recent one may still be read";
  EXPECT_TRUE(fs::exists(tmpdir / "unrelated-folder")) << "nothing else in the folder is touched";
}

TEST_F(InstallTest, AFailedDesktopOpenerFailsTheInstallAndLeavesNothing) {
  const std::string deb = server_->debian_package("2.1.1");
  auto real = std::shared_ptr<InstallerLauncher>(make_default_installer_launcher());
  const auto release = release_for("ostrel-mail_2.1.1_amd64.deb", deb);
  struct Case {
    const char* name;
    // The two failures differ in kind: an opener that ran and returned 4 is a platform error,
    // while finding none at all is unavailable.
    std::optional<int> exit_status;  // none: no opener on PATH at all
    std::string error;
    ErrorKind kind;
  } cases[] = {
      {"opener fails", 4, "open update package: the desktop opener failed with status 4", ErrorKind::platform},
      {"no opener", std::nullopt, "open update package: no desktop opener (xdg-open or gio) found",
       ErrorKind::unavailable},
  };
  for (const auto& c : cases) {
    // Without an opener, PATH holds only a folder with something else in it.
    OpenerStandIn opener(c.exit_status ? "xdg-open" : "unrelated", c.exit_status.value_or(0), /*keep_path=*/false);
    auto outcome = server_->updater(server_->settings({url("x")}), real, ReleaseServer::linux_copy())
                       ->download_and_install(release);
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome.kind(), c.kind) << c.name;
    EXPECT_EQ(outcome.message(), c.error) << c.name;
    EXPECT_TRUE(nothing_written()) << c.name;
  }
}

TEST(DefaultLauncher, InstallersNeedWindows) {
  auto launcher = make_default_installer_launcher();
  // Running a Windows installer must be refused with a fixed message on this system, without
  // trying to start setup.exe.
  auto launched = launcher->launch({"setup.exe", "/S"});
  EXPECT_EQ(launched.kind(), ErrorKind::unavailable);
  EXPECT_EQ(launched.message(), install_unsupported);
  auto exe = launcher->current_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_FALSE(exe->parent_path().empty());
}

}  // namespace
}  // namespace ostrel::tray_base::updater

namespace ostrel::tray_base::updater {
namespace {

TEST(UpdaterSettings, CarryTheBuildConfiguration) {
  auto settings = settings_from_build_config();
  ASSERT_TRUE(settings.ok()) << settings.message();
  EXPECT_EQ(settings->pubkey, build_config::update_pubkey);
  EXPECT_EQ(settings->install_mode, InstallMode::passive);
  ASSERT_FALSE(settings->endpoints.empty());
  for (auto& endpoint : settings->endpoints) {
    EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
    EXPECT_EQ(endpoint.find(';'), std::string::npos);
  }
}

TEST(RunningCopy, ThisBuildLooksForLinuxPackages) {
  auto copy = this_running_copy({"--start-minimised"});
  EXPECT_EQ(copy.current_version, std::string(build_config::version));
  EXPECT_EQ(copy.os, "linux");
  // Linux copies have no installer kind, which is why their platform lookup has one key and no
  // "-nsis" style variant before it.
  EXPECT_FALSE(copy.installer_kind.has_value());
  EXPECT_EQ(copy.args, (std::vector<std::string>{"--start-minimised"}));
}

}  // namespace
}  // namespace ostrel::tray_base::updater
