#include "support/auth_cookie_names.h"
#include "ostrel-base/navigation.h"

#include "ostrel-base/compose.h"
#include "ostrel-base/hand_off_limit.h"
#include "ostrel-base/main_window.h"
#include "ostrel-base/service_hosts.h"
#include "platform/start_page.h"
#include "core/timing.h"
#include "shell_fixture.h"

namespace ostrel::base::testing {
namespace {

using platform::NavigationDecision;

TEST(ChromeAction, ParsesTheNameRightAfterTheReservedPath) {
  const std::string base = "https://" + global_host();
  struct Case {
    std::string url;
    std::optional<ChromeAction> expected;
  };
  const std::vector<Case> cases = {
      {base + "/__ostrel_win_chrome__/close", ChromeAction::close},
      {base + "/__ostrel_win_chrome__/close/", ChromeAction::close},
      {base + "/a/b/__ostrel_win_chrome__/close/more?x=1#f", ChromeAction::close},
      {base + "/__ostrel_win_chrome__/refresh", ChromeAction::refresh},
      {base + "/__ostrel_win_chrome__/minimize", ChromeAction::minimize},
      {base + "/__ostrel_win_chrome__/maximize", ChromeAction::maximize},
      {base + "/__ostrel_win_chrome__/back-to-mail", ChromeAction::back_to_mail},
      {"https://elsewhere.example/__ostrel_win_chrome__/open-in-browser", ChromeAction::open_in_browser},
      {base + "/__ostrel_win_chrome__/Close", std::nullopt},
      {base + "/__ostrel_win_chrome__/help", std::nullopt},
      {base + "/__ostrel_win_chrome__/", std::nullopt},
      {base + "/__ostrel_win_chrome__close", std::nullopt},
      {base + "/mail?to=/__ostrel_win_chrome__/close", std::nullopt},  // the query is not the path
      {base + "/%5F_ostrel_win_chrome__/close", std::nullopt},         // compared encoded
      {"about:blank", std::nullopt},
      // Pressed on the start page, before the service is loaded.
      {std::string(platform::start_page_url) + "__ostrel_win_chrome__/minimize", ChromeAction::minimize},
      {std::string(platform::start_page_https_url) + "__ostrel_win_chrome__/maximize", ChromeAction::maximize},
      {std::string(platform::start_page_url), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chrome_action(c.url), c.expected) << c.url;
}

TEST(ExternalOpener, OnlyWebAndMailAndPhoneAddresses) {
  for (std::string url : {"https://x.example/", "http://x.example/a", "mailto:a@b.example", "tel:+1555"})
    EXPECT_TRUE(may_open_externally(*parse_url(url))) << url;
  for (std::string url : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,hi", "ms-settings:display",
                          "smb://host/share", "about:blank"})
    EXPECT_FALSE(may_open_externally(*parse_url(url))) << url;
}

TEST(SignInHosts, ComparedWithoutLeadingDotsAndCase) {
  const auto& hosts = signin_hosts();
  ASSERT_EQ(hosts.size(), 6u);
  EXPECT_TRUE(is_signin_host(hosts[0]));
  std::string upper = ".." + hosts[5];
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(is_signin_host(upper));
  EXPECT_FALSE(is_signin_host("x." + hosts[0]));
  EXPECT_FALSE(is_signin_host(cookie_root_domains()[1]));
}

TEST(SiteBar, OnlyForeignWebSitesAreNamed) {
  struct Case {
    std::string url;
    std::optional<std::string> host;
  };
  const std::vector<Case> cases = {
      {"https://" + global_host() + "/mail", std::nullopt},
      {"https://" + cn_host() + "/mail", std::nullopt},
      {"https://deep.sub." + cookie_root_domains()[0] + "/x", std::nullopt},  // the service's own subdomains
      {"https://" + signin_hosts()[0] + "/frame", std::nullopt},
      {"https://" + signin_hosts()[5] + "/", std::nullopt},
      {"https://Elsewhere.Example/page?q=1", "elsewhere.example"},
      {"http://tracker.example:8080/a", "tracker.example"},
      {"https://x." + signin_hosts()[0] + "/", std::nullopt},  // under a cookie root domain of the service
      {"https://" + cookie_root_domains()[0] + ".evil.example/", cookie_root_domains()[0] + ".evil.example"},
      {std::string(platform::start_page_url), std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(foreign_site_host(c.url), c.host) << c.url;
}

TEST(SiteBar, TheHostReachesTheBarAsAStringAndNothingElse) {
  EXPECT_EQ(site_bar_script(std::nullopt), "window.__ostrelSiteBar && window.__ostrelSiteBar(null);");
  EXPECT_EQ(site_bar_script("a.example"), "window.__ostrelSiteBar && window.__ostrelSiteBar(\"a.example\");");
  // Whatever a host could hold stays inside the string literal.
  EXPECT_EQ(site_bar_script("x\");alert(1);//\u2028"),
            "window.__ostrelSiteBar && window.__ostrelSiteBar(\"x\\\");alert(1);//\\u2028\");");
}

class NavigationTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    build();
    init_settings();
    start = std::make_shared<StartAddress>(*parse_url(start_text));
    ShellConfig config{"Ostrel Mail", start_text};
    auto created =
        app->create_window(main_window_options(*app, shell, config, "<p>start</p>", root / "webview", start));
    ASSERT_TRUE(created) << created.message();
    window = fake->window("main");
  }

  NavigationDecision navigate(const std::string& url) {
    NavigationDecision decision{};
    fake->run_on_ui([&] { decision = window->fire_navigation(url); });
    return decision;
  }
  void new_window(const std::string& url) {
    fake->run_on_ui([&] { window->options.on_new_window(url); });
  }
  // Lets every thread and task the handlers started finish.
  void settle() {
    auto state = (&shell.session);
    ASSERT_TRUE(wait_until([&] { return state->running_tasks == 0; }));
    fake->drain();
  }
  bool read(const bool& field) {
    std::lock_guard l(window->mutex);
    return field;
  }
  std::vector<std::string> navigations() {
    std::lock_guard l(window->mutex);
    return window->navigations;
  }
  std::vector<std::string> opened() {
    std::lock_guard l(fake->mutex);
    return fake->opened_urls;
  }
  void sign_in() {
    std::lock_guard l(window->mutex);
    window->jar.push_back(
        {ostrel::test::web_auth_cookie, "t", "." + cookie_root_domains()[0], "/", {}, true, true, {}});
  }

  const std::string start_text = "https://" + global_host() + "/mail";
  const std::string chrome = "https://" + global_host() + "/__ostrel_win_chrome__/";
  std::shared_ptr<StartAddress> start;
  std::shared_ptr<ostrel::testing::FakeWindow> window;
};

TEST_F(NavigationTest, CloseHidesTheWindowAndCancels) {
  fake->run_on_ui([&] {
    (void)window->show();
    ASSERT_TRUE(app->create_tray({.id = "main-tray"}).ok());
  });
  EXPECT_EQ(navigate(chrome + "close"), NavigationDecision::cancel);
  settle();
  std::lock_guard l(window->mutex);
  EXPECT_FALSE(window->visible);
  EXPECT_TRUE(window->navigations.empty());
}

TEST_F(NavigationTest, CloseMinimisesWhileNoTrayIsOnScreen) {
  fake->run_on_ui([&] {
    (void)window->show();
    ASSERT_TRUE(app->create_tray({.id = "main-tray"}).ok());
  });
  fake->tray("main-tray")->hosted = false;
  EXPECT_EQ(navigate(chrome + "close"), NavigationDecision::cancel);
  settle();
  std::lock_guard l(window->mutex);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->minimized);
}

TEST_F(NavigationTest, MaximizeTogglesAndMinimizeMinimizesOnTheUiThread) {
  EXPECT_EQ(navigate(chrome + "maximize"), NavigationDecision::cancel);
  settle();
  EXPECT_TRUE(read(window->maximized));
  navigate(chrome + "maximize");
  settle();
  EXPECT_FALSE(read(window->maximized));
  navigate(chrome + "minimize");
  settle();
  EXPECT_TRUE(read(window->minimized));
  std::lock_guard l(fake->mutex);
  EXPECT_TRUE(fake->violations.empty()) << fake->violations.front();
}

// A press sent as a message: only the service's pages and the application's
// own may send one, and only with one of the four names.
TEST_F(NavigationTest, ChromeMessagesActOnlyFromTheServiceOrTheApplicationOrigin) {
  struct Case {
    std::string source, name;
    bool minimizes;
  };
  const std::string service = "https://" + global_host() + "/mail/inbox";
  const Case cases[] = {
      {service, "minimize", true},
      {std::string(platform::start_page_https_url), "minimize", true},
      {std::string(platform::start_page_url), "minimize", true},
      {service, "Minimize", false},
      {service, "help", false},
      {service, "", false},
      {"http://" + global_host() + "/mail", "minimize", false},
      {"https://elsewhere.example/", "minimize", false},
      {"https://" + global_host() + ".elsewhere.example/", "minimize", false},
      {"not a url", "minimize", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " " + c.name);
    {
      std::lock_guard l(window->mutex);
      window->minimized = false;
    }
    fake->run_on_ui([&] { window->options.on_chrome_message(c.source, c.name); });
    settle();
    EXPECT_EQ(read(window->minimized), c.minimizes);
    EXPECT_TRUE(navigations().empty());
  }
}

TEST_F(NavigationTest, ChromeMessagesActFromTheForeignSiteTheWindowShows) {
  // The bar names that site and offers its buttons there; another site, or
  // the same host by another scheme or port, is still refused.
  {
    std::lock_guard l(shell.site.mutex);
    shell.site.page_url = "https://away.example:8443/article?id=1";
  }
  struct Case {
    std::string source;
    bool minimizes;
  };
  const Case cases[] = {
      {"https://away.example:8443/article?id=1", true}, {"https://AWAY.example:8443/other", true},
      {"https://away.example/article", false},          {"http://away.example:8443/article", false},
      {"https://elsewhere.example:8443/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    {
      std::lock_guard l(window->mutex);
      window->minimized = false;
    }
    fake->run_on_ui([&] { window->options.on_chrome_message(c.source, "minimize"); });
    settle();
    EXPECT_EQ(read(window->minimized), c.minimizes);
  }
}

TEST_F(NavigationTest, RefreshLoadsTheStartAddressOnItsCurrentRegionHost) {
  start->move_to_host(cn_host());
  EXPECT_EQ(navigate(chrome + "refresh"), NavigationDecision::cancel);
  settle();
  EXPECT_EQ(navigations(), std::vector<std::string>{"https://" + cn_host() + "/mail"});
  std::lock_guard l(fake->mutex);
  EXPECT_TRUE(fake->violations.empty());
}

TEST(MainNavigationKind, WebAddressesAreFollowedMailtoComposesTheRestIsRefused) {
  struct Case {
    std::string url;
    MainNavigation expected;
  };
  const std::vector<Case> cases = {
      {"https://" + global_host() + "/mail", MainNavigation::follow},
      {"HTTP://elsewhere.example/page", MainNavigation::follow},
      {"blob:https://" + global_host() + "/1b2c", MainNavigation::follow},  // the page's own object data
      {std::string(platform::start_page_url), MainNavigation::follow},
      {std::string(platform::start_page_https_url) + "x", MainNavigation::follow},
      {"mailto:someone@elsewhere.example?subject=Hi", MainNavigation::compose},
      {"MAILTO:someone@elsewhere.example", MainNavigation::compose},
      {"about:blank", MainNavigation::refuse},
      {"about:blank#blocked", MainNavigation::refuse},
      {"about:srcdoc", MainNavigation::refuse},
      {"data:text/html,<p>x</p>", MainNavigation::refuse},
      {"file:///etc/passwd", MainNavigation::refuse},
      {"ftp://elsewhere.example/file", MainNavigation::refuse},
      {"tel:+1555", MainNavigation::refuse},
      {"javascript:alert(1)", MainNavigation::refuse},
      {"x-other-program:do-something", MainNavigation::refuse},
      {"ostrel-app://elsewhere.example/", MainNavigation::refuse},  // our scheme, not our origin
      {"", MainNavigation::refuse},
      {"no scheme at all", MainNavigation::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(main_navigation_kind(c.url), c.expected) << c.url;
}

TEST(HandOffLimit, ABurstPassesThenAFewASecondAndAFloodIsToldOnce) {
  using V = HandOffLimit::Verdict;
  struct Step {
    std::int64_t at_ms;
    V expected;
  };
  // Starts at a large clock reading, as a steady clock does.
  const std::int64_t t = 5'000'000;
  const std::vector<Step> steps = {
      {t, V::pass},
      {t, V::pass},
      {t + 1, V::pass},
      {t + 2, V::pass},
      {t + 3, V::drop_first},
      {t + 4, V::drop},
      {t + 499, V::drop},  // the burst is spent
      {t + 500, V::pass},
      {t + 501, V::drop},  // one more per half second; the flood goes on, not told again
      {t + 1000, V::pass},
      {t + 1100, V::drop},
      {t + 1500, V::pass},
      {t + 1600, V::drop},
      // A quiet spell refills the burst (no more) and ends the flood: the next one is told again.
      {t + 60'000, V::pass},
      {t + 60'000, V::pass},
      {t + 60'000, V::pass},
      {t + 60'000, V::pass},
      {t + 60'001, V::drop_first},
      // A clock that went back earns nothing.
      {t, V::drop},
  };
  HandOffLimit limit;
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(limit.take(steps[i].at_ms), steps[i].expected) << "step " << i << " at +" << steps[i].at_ms - t;
}

TEST_F(NavigationTest, MailtoInTheMainWindowOpensTheComposePageAndTheRestIsRefused) {
  EXPECT_EQ(navigate("mailto:someone@elsewhere.example"), NavigationDecision::cancel);
  settle();
  auto loaded = navigations();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], compose_address_for("mailto:someone@elsewhere.example"));

  for (std::string url : {"about:blank", "data:text/html,x", "ftp://elsewhere.example/f", "tel:+1555",
                          "x-other-program:run", "mailto:a@b.example%0ABcc:eve@elsewhere.example"})
    EXPECT_EQ(navigate(url), NavigationDecision::cancel) << url;
  settle();
  EXPECT_EQ(navigations().size(), 1u) << "a refused address, or a malformed link, leaves the page where it is";
  EXPECT_TRUE(opened().empty()) << "nothing goes to the desktop either";
}

TEST_F(NavigationTest, AFloodOfNewWindowsStartsOnlyAFewBrowsers) {
  const auto began = steady_milliseconds();
  for (int i = 0; i < 1000; ++i) new_window("https://elsewhere.example/page?n=" + std::to_string(i));
  const auto took = steady_milliseconds() - began;
  settle();
  // A loaded machine may take a while over the thousand: what it earned meanwhile.
  const auto allowed = static_cast<std::size_t>(HandOffLimit::burst + took / HandOffLimit::refill_ms + 1);
  auto urls = opened();
  EXPECT_GE(urls.size(), static_cast<std::size_t>(HandOffLimit::burst));
  EXPECT_LE(urls.size(), allowed);
  EXPECT_EQ(urls.front(), "https://elsewhere.example/page?n=0");
  EXPECT_TRUE(navigations().empty());
}

TEST_F(NavigationTest, ForeignSiteOnTheBarBackToMailAndOpenInBrowser) {
  auto scripts_since = [&](std::size_t from) {
    std::lock_guard l(window->mutex);
    return std::vector<std::string>(window->scripts.begin() + static_cast<std::ptrdiff_t>(from), window->scripts.end());
  };
  auto script_count = [&] {
    std::lock_guard l(window->mutex);
    return window->scripts.size();
  };
  auto told = [&](const std::string& url) {
    auto from = script_count();
    fake->run_on_ui([&] { window->fire_page_load(url, platform::PageLoadKind::finished); });
    settle();
    // The bar's site among what the load sent (its zoom comes too).
    for (const auto& script : scripts_since(from))
      if (script.starts_with("window.__ostrelSiteBar")) return script;
    return std::string();
  };
  // On the service, "open in browser" has nothing to open.
  EXPECT_EQ(told(start_text), site_bar_script(std::nullopt));
  EXPECT_EQ(navigate(chrome + "open-in-browser"), NavigationDecision::cancel);
  settle();
  EXPECT_TRUE(opened().empty());

  const std::string away = "https://news.elsewhere.example/story?id=7";
  EXPECT_EQ(told(away), site_bar_script("news.elsewhere.example"));
  EXPECT_EQ(navigate("https://news.elsewhere.example/__ostrel_win_chrome__/open-in-browser"),
            NavigationDecision::cancel);
  fake->run_on_ui([&] { window->options.on_chrome_press("open-in-browser"); });
  settle();
  EXPECT_EQ(opened(), (std::vector<std::string>{away, away}));
  EXPECT_TRUE(navigations().empty()) << "the window stays where it is";

  EXPECT_EQ(navigate("https://news.elsewhere.example/__ostrel_win_chrome__/back-to-mail"), NavigationDecision::cancel);
  settle();
  EXPECT_EQ(navigations(), std::vector<std::string>{start_text});
  EXPECT_EQ(told(start_text), site_bar_script(std::nullopt)) << "home again: the bar names no site";
  std::lock_guard l(fake->mutex);
  EXPECT_TRUE(fake->violations.empty());
}

TEST_F(NavigationTest, OrdinaryNavigationsAreAllowed) {
  for (const std::string& url : std::vector<std::string>{
           chrome + "help", "https://elsewhere.example/page", "https://" + global_host() + "/mail/inbox",
           std::string(platform::start_page_url), std::string(platform::start_page_https_url)})
    EXPECT_EQ(navigate(url), NavigationDecision::allow) << url;
  settle();
  EXPECT_TRUE(navigations().empty());
  EXPECT_TRUE(opened().empty());
  EXPECT_EQ(start->get().text(), start_text);
}

TEST_F(NavigationTest, RootOfTheChinaHostMovesTheStartAddressThenRedirectsASignedInUser) {
  sign_in();
  EXPECT_EQ(navigate("https://" + cn_host() + "/"), NavigationDecision::allow);
  settle();
  EXPECT_EQ(start->get().text(), "https://" + cn_host() + "/mail");
  EXPECT_EQ(navigations(), std::vector<std::string>{"https://" + cn_host() + "/mail"});
  auto slept = sleeper.slept();
  EXPECT_NE(std::find(slept.begin(), slept.end(), 200ms), slept.end());
}

TEST_F(NavigationTest, RootPageRedirectNeedsASignInAndAStartAddressBelowTheRoot) {
  navigate("https://" + global_host() + "/");  // signed out
  settle();
  EXPECT_TRUE(navigations().empty());

  sign_in();
  navigate("https://" + global_host() + "/mail");  // not the root
  navigate("https://elsewhere.example/");          // not a region host
  settle();
  EXPECT_TRUE(navigations().empty());
}

TEST_F(NavigationTest, NewWindowPolicy) {
  const auto signin = "https://" + signin_hosts()[1] + "/auth?x=1";
  new_window(signin);
  settle();
  EXPECT_EQ(navigations(), std::vector<std::string>{signin}) << "sign-in pages open in the main window";

  new_window("https://elsewhere.example/article");
  new_window("mailto:someone@elsewhere.example");
  for (std::string ignored : {"about:blank", "about:blank#blocked", "file:///etc/passwd", "javascript:alert(1)",
                              "data:text/html,x", "custom-handler://run", "https://ostrel-app.invalid/",
                              "https://OSTREL-APP.invalid/other?x", "ostrel-app://ostrel-app.invalid/"})
    new_window(ignored);
  settle();
  EXPECT_EQ(opened(),
            (std::vector<std::string>{"https://elsewhere.example/article", "mailto:someone@elsewhere.example"}));
  EXPECT_EQ(navigations().size(), 1u) << "the main window did not move";
}

TEST_F(NavigationTest, NewWindowOnTheServiceFeedsTheRegionAndStaysInTheMainWindow) {
  const auto url = "https://" + cn_host() + "/mail/message/1";
  new_window(url);
  settle();
  EXPECT_EQ(start->get().host, cn_host());
  EXPECT_EQ(navigations(), std::vector<std::string>{url});
  EXPECT_TRUE(opened().empty());
}

TEST_F(NavigationTest, ChromeActionInANewWindowRequestRunsTheAction) {
  new_window(chrome + "maximize");
  settle();
  EXPECT_TRUE(read(window->maximized));
  EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace ostrel::base::testing
