#include "ostrel-base/recovery.h"

#include "ostrel-base/main_window.h"
#include "ostrel-base/service_hosts.h"
#include "ostrel-base/session.h"
#include "ostrel-base/unreachable_page.h"
#include "platform/start_page.h"
#include "shell_fixture.h"
#include "tray-base/tray.h"

namespace ostrel::base::testing {
namespace {

using platform::LoadFailure;
using platform::LoadFailureKind;
using platform::PageLoadKind;

const std::string service = "https://" + global_host();
const std::string compose = service + "/mail/?compose=mailto%3Aa%40b.example";

TEST(LoadProblems, FailuresOfTheServiceAndItsSignInAreClassified) {
  const std::string signin = "https://" + signin_hosts()[0] + "/signin";
  struct Case {
    std::string url;
    LoadFailureKind kind;
    bool network;
    std::optional<Unreachable> expected;
  };
  const std::vector<Case> cases = {
      {service + "/mail", LoadFailureKind::connection_failed, false, Unreachable::offline},
      {service + "/mail", LoadFailureKind::name_not_resolved, false, Unreachable::offline},
      {service + "/mail", LoadFailureKind::other, false, Unreachable::offline},
      {service + "/mail", LoadFailureKind::no_network, true, Unreachable::offline},
      {service + "/mail", LoadFailureKind::connection_failed, true, Unreachable::cannot_connect},
      {service + "/mail", LoadFailureKind::name_not_resolved, true, Unreachable::cannot_connect},
      {signin, LoadFailureKind::other, true, Unreachable::cannot_connect},
      // Whatever the network says: these are no network's fault.
      {service + "/mail", LoadFailureKind::certificate, false, Unreachable::certificate},
      {signin, LoadFailureKind::certificate, true, Unreachable::certificate},
      {service + "/mail", LoadFailureKind::timed_out, true, Unreachable::no_answer},
      {service + "/mail", LoadFailureKind::timed_out, false, Unreachable::offline},
      // Other sites, our own origin and the bar's reserved path keep the engine's way.
      {"https://elsewhere.example/", LoadFailureKind::connection_failed, false, std::nullopt},
      {"https://" + cookie_root_domains()[0] + ".elsewhere.example/", LoadFailureKind::connection_failed, false,
       std::nullopt},
      {std::string(platform::start_page_url), LoadFailureKind::other, true, std::nullopt},
      {service + "/__ostrel_win_chrome__/refresh", LoadFailureKind::other, true, std::nullopt},
      {"ftp://" + global_host() + "/", LoadFailureKind::other, true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto problem = classify_load_failure(LoadFailure{c.url, c.kind, "detail"}, c.network);
    ASSERT_EQ(problem.has_value(), c.expected.has_value()) << c.url;
    if (!problem) continue;
    EXPECT_EQ(problem->kind, *c.expected) << c.url;
    EXPECT_EQ(problem->host, *parse_url(c.url)->host_name()) << c.url;
  }
}

TEST(LoadProblems, OnlyServerErrorsOfTheServiceAreAProblem) {
  for (int status : {200, 204, 301, 404, 499, 600})
    EXPECT_FALSE(classify_response(service + "/mail", status)) << status;
  for (int status : {500, 502, 503, 599}) {
    auto problem = classify_response(service + "/mail", status);
    ASSERT_TRUE(problem) << status;
    EXPECT_EQ(problem->kind, Unreachable::service_error);
    EXPECT_EQ(problem->status, status);
  }
  EXPECT_FALSE(classify_response("https://elsewhere.example/", 503));
}

TEST(LoadProblems, PausesDoubleFromTwoSecondsUpToAMinute) {
  using namespace std::chrono;
  const std::vector<std::pair<int, seconds>> cases = {{0, 2s},  {1, 2s},  {2, 4s},  {3, 8s},   {4, 16s},
                                                      {5, 32s}, {6, 60s}, {7, 60s}, {100, 60s}};
  for (auto [failures, pause] : cases) EXPECT_EQ(retry_pause(failures), pause) << failures;
}

TEST(UnreachablePage, SaysWhatHappenedToWhichHostAndOffersTryAgain) {
  struct Case {
    LoadProblem problem;
    std::string heading;
  };
  const std::vector<Case> cases = {
      {{Unreachable::offline, "www.mail.example"}, "You are offline"},
      {{Unreachable::cannot_connect, "www.mail.example"}, "Cannot reach www.mail.example"},
      {{Unreachable::no_answer, "www.mail.example"}, "www.mail.example is not answering"},
      {{Unreachable::certificate, "www.mail.example"}, "The connection is not secure"},
      {{Unreachable::service_error, "www.mail.example", 503}, "The mail service has a problem"},
  };
  for (const auto& c : cases) {
    auto html = unreachable_page_html(c.problem, "Ostrel Mail", "");
    EXPECT_NE(html.find(">" + c.heading + "</h1>"), std::string::npos) << html;
    EXPECT_NE(html.find("www.mail.example"), std::string::npos) << c.heading;
    EXPECT_NE(html.find("href=\"/__ostrel_win_chrome__/refresh\">Try again</a>"), std::string::npos) << c.heading;
    EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos) << "follows the desktop's appearance";
    EXPECT_EQ(html.find("<script"), std::string::npos) << "no script on our page";
    EXPECT_EQ(html.find("placeholder-notice"), std::string::npos);
  }
  auto status = unreachable_page_html({Unreachable::service_error, "h.example", 503}, "Ostrel Mail", "");
  EXPECT_NE(status.find("status 503"), std::string::npos);
  // The one link on the certificate page is Try again: there is no way past it.
  auto certificate = unreachable_page_html({Unreachable::certificate, "h.example"}, "Ostrel Mail", "");
  EXPECT_EQ(certificate.find("<a "), certificate.rfind("<a "));
  EXPECT_EQ(certificate.find("tries again by itself"), std::string::npos);
}

TEST(UnreachablePage, TextFromOutsideIsNeverMarkup) {
  auto html = unreachable_page_html({Unreachable::cannot_connect, "<img src=x onerror=alert(1)>"}, "A & B", "");
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(html.find("<title>A &amp; B</title>"), std::string::npos);
}

TEST(PlaceholderBuild, StartAndErrorPagesSaySo) {
  const std::string start = "<html><body><p>Loading</p></body></html>";
  EXPECT_EQ(start_page_with_notice(start, ""), start);
  auto noticed = start_page_with_notice(start, "mail.example, signin.example");
  EXPECT_NE(noticed.find("not configured for a mail service"), std::string::npos);
  EXPECT_NE(noticed.find("mail.example, signin.example"), std::string::npos);
  EXPECT_NE(noticed.find("cmake/BuildConfig.cmake"), std::string::npos);
  EXPECT_LT(noticed.find("placeholder-notice"), noticed.find("</body>")) << "inside the page's body";
  auto page = unreachable_page_html({Unreachable::cannot_connect, "www.mail.example"}, "Ostrel Mail", "mail.example");
  EXPECT_NE(page.find("not configured for a mail service"), std::string::npos);
}

class RecoveryTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    build();
    init_settings();
    start = std::make_shared<StartAddress>(*parse_url(service + "/mail"));
    ShellConfig config{"Ostrel Mail", service + "/mail"};
    auto created =
        app->create_window(main_window_options(*app, shell, config, "<p>start</p>", root / "webview", start));
    ASSERT_TRUE(created) << created.message();
    window = fake->window("main");
    auto tray = tray_base::build_tray(*app, shell.tray, std::string("Ostrel Mail"));
    ASSERT_TRUE(tray) << tray.message();
    watch_for_recovery(*app, shell.recovery);
  }
  void TearDown() override {
    if (fake) {
      std::lock_guard l(fake->mutex);
      EXPECT_TRUE(fake->violations.empty()) << fake->violations.front();
    }
    ShellFixture::TearDown();
  }

  void on_ui(std::function<void()> fn) {
    fake->run_on_ui(std::move(fn));
    fake->drain();
  }
  void fail(const std::string& url, LoadFailureKind kind = LoadFailureKind::connection_failed) {
    on_ui([&] { window->fire_load_failed({url, kind, "engine words"}); });
  }
  void load(const std::string& url, int status = 200) {
    on_ui([&] {
      window->fire_page_load(url, PageLoadKind::started);
      window->fire_main_response(url, status);
    });
    on_ui([&] { window->fire_page_load(url, PageLoadKind::finished); });
  }
  std::vector<std::string> navigations() {
    std::lock_guard l(window->mutex);
    return window->navigations;
  }
  bool navigated_to(const std::string& url, std::size_t count = 1) {
    return wait_until([&] {
      auto all = navigations();
      return static_cast<std::size_t>(std::count(all.begin(), all.end(), url)) >= count;
    });
  }
  std::string error_page(int tries) {
    return std::string(platform::start_page_url) + "unreachable?try=" + std::to_string(tries);
  }
  std::string shown_page() { return window->app_page("/unreachable").value_or(""); }
  std::pair<std::string, std::string> badge() {
    auto tray = fake->tray(std::string(tray_base::tray_id));
    std::lock_guard l(tray->mutex);
    return {tray->badge, tray->tooltip_line};
  }
  std::vector<std::chrono::milliseconds> retry_pauses() {
    std::vector<std::chrono::milliseconds> pauses;
    for (auto d : sleeper.slept())
      if (d >= 2s && d <= 60s && d != answer_bound) pauses.push_back(d);
    return pauses;
  }

  std::shared_ptr<StartAddress> start;
  std::shared_ptr<ostrel::testing::FakeWindow> window;
};

TEST_F(RecoveryTest, AFailedLoadShowsOurPageAndRetriesTheAddressThatFailedWithGrowingPauses) {
  fake->has_network = false;
  fail(compose);
  ASSERT_TRUE(navigated_to(error_page(1)));
  EXPECT_NE(shown_page().find("You are offline"), std::string::npos);
  EXPECT_NE(shown_page().find(global_host()), std::string::npos);
  // The retry (its pause does not really pass here) loads the compose page, not the start.
  ASSERT_TRUE(navigated_to(compose));
  for (int tries = 2; tries <= 7; ++tries) {
    fail(compose);
    ASSERT_TRUE(navigated_to(error_page(tries)));
    ASSERT_TRUE(navigated_to(compose, tries));
  }
  EXPECT_EQ(retry_pauses(), (std::vector<std::chrono::milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s}));
  auto all = navigations();
  EXPECT_EQ(std::count(all.begin(), all.end(), service + "/mail"), 0) << "never the start address instead";

  // Back: the page loads, the next failure starts the pauses from the beginning.
  fake->has_network = true;
  load(compose);
  fail(service + "/mail");
  ASSERT_TRUE(navigated_to(error_page(1)));
  EXPECT_NE(shown_page().find("Cannot reach"), std::string::npos);
  ASSERT_TRUE(navigated_to(service + "/mail"));
  EXPECT_EQ(retry_pauses().back(), 2s);
}

TEST_F(RecoveryTest, NetworkChangeAndWakeUpRetryAtOnce) {
  // The scheduled retries wait for the whole test: only the system's news can retry.
  sleeper.set_policy([](std::chrono::milliseconds d) { return d == 5000ms || d >= 2s; });
  fail(compose);
  ASSERT_TRUE(navigated_to(error_page(1)));
  EXPECT_EQ(navigations().size(), 1u);

  // The monitor tells of a change in several signals at once: one retry.
  on_ui([&] {
    app->network_changed();
    app->network_changed();
  });
  ASSERT_TRUE(navigated_to(compose, 1));
  EXPECT_EQ(navigations().size(), 2u);
  // News while that retry loads (it may hang on the network that went away) tries again.
  on_ui([&] { app->network_changed(); });
  ASSERT_TRUE(navigated_to(compose, 2));

  fail(compose);
  ASSERT_TRUE(navigated_to(error_page(2)));
  on_ui([&] { app->resumed(); });
  ASSERT_TRUE(navigated_to(compose, 3));
  EXPECT_TRUE(wait_until([&] {
    auto lines = log_lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("woke from suspend") != std::string::npos; }) == 1;
  }));

  // Once the page is back the system's news loads nothing.
  load(compose);
  auto before = navigations().size();
  on_ui([&] { app->network_changed(); });
  on_ui([&] { app->resumed(); });
  EXPECT_EQ(navigations().size(), before);
}

TEST_F(RecoveryTest, TryAgainAndRefreshLoadTheFailedAddress) {
  sleeper.set_policy([](std::chrono::milliseconds d) { return d == 5000ms || d >= 2s; });
  fail(compose, LoadFailureKind::certificate);
  ASSERT_TRUE(navigated_to(error_page(1)));
  EXPECT_NE(shown_page().find("not secure"), std::string::npos);
  // "Try again" on our page is the bar's refresh on the application origin.
  platform::NavigationDecision decision{};
  on_ui([&] {
    decision = window->fire_navigation(std::string(platform::start_page_url) + "__ostrel_win_chrome__/refresh");
  });
  EXPECT_EQ(decision, platform::NavigationDecision::cancel);
  ASSERT_TRUE(navigated_to(compose, 1));
  on_ui([&] { handle_tray_action(*app, shell, start, tray_base::TrayAction::refresh); });
  ASSERT_TRUE(navigated_to(compose, 2)) << "a person's request goes even while a retry loads";

  // With the service shown, Refresh is the start address again.
  load(compose);
  on_ui([&] { handle_tray_action(*app, shell, start, tray_base::TrayAction::refresh); });
  ASSERT_TRUE(navigated_to(service + "/mail"));
}

TEST_F(RecoveryTest, ServerErrorsGiveOurPageWithTheStatusAndOtherStatusesDoNot) {
  load(service + "/mail", 404);
  load(service + "/mail", 200);
  EXPECT_TRUE(navigations().empty());
  on_ui([&] {
    window->fire_page_load(service + "/mail", PageLoadKind::started);
    window->fire_main_response(service + "/mail", 503);
  });
  ASSERT_TRUE(navigated_to(error_page(1)));
  EXPECT_NE(shown_page().find("status 503"), std::string::npos);
  // The error's own page finishing is no recovery.
  on_ui([&] { window->fire_page_load(service + "/mail", PageLoadKind::finished); });
  EXPECT_NE(badge().second.find("cannot be reached"), std::string::npos);
  ASSERT_TRUE(navigated_to(service + "/mail"));
  load(service + "/mail");
  EXPECT_EQ(badge().second, "");
}

TEST_F(RecoveryTest, ALoadWithoutAnAnswerInTimeGetsOurPage) {
  // The watch's pause passes at once here: a load that has not answered by then gets our page.
  on_ui([&] { window->fire_page_load(compose, PageLoadKind::started); });
  ASSERT_TRUE(navigated_to(error_page(1)));
  EXPECT_NE(shown_page().find("is not answering"), std::string::npos);
  EXPECT_NE(std::find(sleeper.slept().begin(), sleeper.slept().end(), answer_bound), sleeper.slept().end());
}

TEST_F(RecoveryTest, AnAnswerOrAnotherPageEndsTheWatch) {
  on_ui([&] {
    window->fire_page_load(compose, PageLoadKind::started);
    window->fire_main_response(compose, 200);
  });
  on_ui([&] {
    window->fire_page_load(service + "/mail", PageLoadKind::started);
    window->fire_page_load(std::string(platform::start_page_url), PageLoadKind::started);
  });
  on_ui([&] { window->fire_page_load("https://elsewhere.example/", PageLoadKind::started); });
  EXPECT_TRUE(wait_until([&] { return shell.session.running_tasks == 0; }));
  fake->drain();
  EXPECT_TRUE(navigations().empty()) << navigations().front();
}

TEST_F(RecoveryTest, OtherSitesKeepTheEnginesWay) {
  fail("https://elsewhere.example/");
  fail(std::string(platform::start_page_url));
  EXPECT_TRUE(navigations().empty());
  EXPECT_EQ(badge().second, "");
}

TEST_F(RecoveryTest, TheTrayClaimsNoCountWhileUnreachableAndCountsAgainAfter) {
  on_ui([&] { window->options.on_title_changed("Inbox (5) - Mail"); });
  EXPECT_EQ(badge(), (std::pair<std::string, std::string>{"5", "5 unread"}));
  sleeper.set_policy([](std::chrono::milliseconds d) { return d == 5000ms || d >= 2s; });
  fail(service + "/mail");
  EXPECT_EQ(badge(), (std::pair<std::string, std::string>{"", global_host() + " cannot be reached"}));
  // Our page's title is not the service's: still no count, still the line.
  on_ui([&] { window->options.on_title_changed("Ostrel Mail"); });
  on_ui([&] { window->options.on_title_changed("Inbox (7) - Mail"); });
  EXPECT_EQ(badge(), (std::pair<std::string, std::string>{"", global_host() + " cannot be reached"}));
  load(service + "/mail");
  EXPECT_EQ(badge(), (std::pair<std::string, std::string>{"", ""}));
  // The same count as before the failure is shown again.
  on_ui([&] { window->options.on_title_changed("Inbox (5) - Mail"); });
  EXPECT_EQ(badge(), (std::pair<std::string, std::string>{"5", "5 unread"}));
}

}  // namespace
}  // namespace ostrel::base::testing
