#include "support/auth_cookie_names.h"
#include "ostrel-base/session.h"
#include "ostrel-base/bar_script.h"
#include "ostrel-base/site_bar.h"

#include <algorithm>
#include <atomic>

#include "ostrel-base/main_window.h"
#include "ostrel-base/region.h"
#include "ostrel-base/scripts/scripts.h"
#include "ostrel-base/service_hosts.h"
#include "shell_fixture.h"

namespace ostrel::base::testing {
namespace {

using platform::EngineCookie;
using platform::SameSite;

const std::string& service_domain() { return cookie_root_domains()[0]; }

EngineCookie engine_cookie(std::string name, std::string value, std::string domain, std::int64_t expires = 2000000000) {
  return {std::move(name), std::move(value), std::move(domain), "/", expires, true, true, SameSite::lax};
}

StoredCookie stored(std::string name, std::string value, std::string domain, std::string same_site = "lax") {
  return {"", std::move(name), std::move(value), std::move(domain), "/", true, true, 2000000000, std::move(same_site)};
}

TEST(Fingerprint, CoversNameDomainAndValueOnly) {
  auto a = stored("A", "1", ".d.example");
  auto b = stored("B", "2", ".d.example");
  auto a_later = a;
  a_later.expiration_date += 1000;
  a_later.path = "/x";
  a_later.secure = false;
  a_later.same_site = "strict";
  a_later.url = "https://d.example/x";
  auto a_changed = a;
  a_changed.value = "9";

  EXPECT_EQ(cookie_fingerprint({a, b}), cookie_fingerprint({b, a_later}));
  EXPECT_NE(cookie_fingerprint({a, b}), cookie_fingerprint({a_changed, b}));
  EXPECT_EQ(cookie_fingerprint({a, b}), std::string("A\n.d.example\n1") + '\0' + "B\n.d.example\n2");
  EXPECT_EQ(cookie_fingerprint({}), "");
}

class SessionTest : public ShellFixture {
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
    main = *created;
    window = fake->window("main");
    shell.tray.events.action.connect([a = app.get(), sh = &shell, s = start](tray_base::TrayAction action) {
      handle_tray_action(*a, *sh, s, action);
    });
  }

  void put_in_jar(std::vector<EngineCookie> cookies) {
    std::lock_guard l(window->mutex);
    window->jar = std::move(cookies);
  }
  std::vector<EngineCookie> jar() {
    std::lock_guard l(window->mutex);
    return window->jar;
  }
  long cookie_readings() {
    std::lock_guard l(window->mutex);
    return std::count(window->calls.begin(), window->calls.end(), "get_cookies");
  }
  std::vector<std::string> navigations() {
    std::lock_guard l(window->mutex);
    return window->navigations;
  }
  void save_file(const std::vector<StoredCookie>& records) {
    ASSERT_TRUE(write_saved_cookies(cookie_file(), records, plain_protection()));
  }
  std::vector<StoredCookie> file_records() {
    return read_saved_cookies(cookie_file(), plain_protection()).value_or(std::vector<StoredCookie>{});
  }
  void settle() {
    auto state = (&shell.session);
    ASSERT_TRUE(wait_until([&] { return state->running_tasks == 0; }));
    fake->drain();
  }
  void set_fingerprint_for_test(std::string fingerprint) {
    std::lock_guard l(shell.session.fingerprint_mutex);
    shell.session.last_saved_fingerprint = std::move(fingerprint);
  }
  // The keyring waiter has ended: only the parked save loop is left.
  void settle_waiter() {
    ASSERT_TRUE(wait_until([&] { return shell.session.running_tasks == 1; }));
  }
  std::size_t count_logged(const std::string& line) {
    auto lines = log_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }

  const std::string start_text = "https://" + global_host() + "/mail";
  std::shared_ptr<StartAddress> start;
  std::shared_ptr<platform::Window> main;
  std::shared_ptr<ostrel::testing::FakeWindow> window;
  const std::string marker = "[]";  // a write would replace it
};

TEST_F(SessionTest, UnchangedCookiesAreWrittenOnce) {
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain()),
              engine_cookie("other", "o", "elsewhere.example")});
  ASSERT_TRUE(save_session(*app, shell, main));
  auto first = file_records();
  ASSERT_EQ(first.size(), 1u) << "only service cookies are kept";

  write_file(cookie_file(), marker);
  ASSERT_TRUE(save_session(*app, shell, main));
  EXPECT_EQ(read_file(cookie_file()), marker) << "an unchanged set is not written again";

  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain(), 2100000000)});
  ASSERT_TRUE(save_session(*app, shell, main));
  EXPECT_EQ(read_file(cookie_file()), marker) << "a later expiry alone is no change";

  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t2", "." + service_domain())});
  ASSERT_TRUE(save_session(*app, shell, main));
  ASSERT_EQ(file_records().size(), 1u);
  EXPECT_EQ(file_records()[0].value, "t2");
}

TEST_F(SessionTest, ASignedOutViewNeverOverwritesASavedSignIn) {
  save_file({stored(ostrel::test::session_cookie, "s", "." + service_domain())});
  const auto before = read_file(cookie_file());
  put_in_jar({engine_cookie("lang", "en", "." + service_domain())});

  ASSERT_TRUE(save_session(*app, shell, main));
  save_main_window_session(*app, shell);
  EXPECT_EQ(read_file(cookie_file()), before);
}

TEST_F(SessionTest, AFailedWriteIsTriedAgainByTheNextSave) {
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  // A folder where the file belongs: the rename fails, as on a full disk or a locked file.
  fs::create_directories(cookie_file() / "occupied");
  auto failed = save_session(*app, shell, main);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.message().starts_with("rename: ")) << failed.message();
  EXPECT_EQ(failed.kind(), ErrorKind::platform) << "the system's refusal keeps its kind";
  for (const auto& entry : fs::directory_iterator(data_dir()))
    EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos) << "no copy of the cookies left behind";

  fs::remove_all(cookie_file());
  ASSERT_TRUE(save_session(*app, shell, main));
  ASSERT_EQ(file_records().size(), 1u) << "the unchanged set is written once the disk takes it";
}

// A save that fails the same way at every try (a full disk, a read-only
// folder) is logged once, and once when it works again.
TEST_F(SessionTest, ARepeatedSaveFailureIsLoggedOnceAndOnceWhenItClears) {
  auto failures = [&] {
    auto lines = log_lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("[cookies] persist: "); });
  };
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  fs::create_directories(cookie_file() / "occupied");  // the rename fails at every try
  for (int i = 0; i < 3; ++i) save_main_window_session(*app, shell);
  EXPECT_EQ(failures(), 1);

  // Another failure is news, and is logged.
  fs::remove_all(data_dir());
  write_file(data_dir(), "a file where the folder belongs");
  for (int i = 0; i < 2; ++i) save_main_window_session(*app, shell);
  EXPECT_EQ(failures(), 2);
  EXPECT_EQ(count_logged("[cookies] saving the session works again"), 0u);

  fs::remove(data_dir());
  for (int i = 0; i < 2; ++i) save_main_window_session(*app, shell);
  EXPECT_EQ(file_records().size(), 1u);
  EXPECT_EQ(count_logged("[cookies] saving the session works again"), 1u);

  // The first failure after that is logged again, even the one seen before.
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t2", "." + service_domain())});
  fs::remove(cookie_file());
  fs::create_directories(cookie_file() / "occupied");
  save_main_window_session(*app, shell);
  EXPECT_EQ(failures(), 3);
}

// A cookie over the engines' limit (a page script can set one of a megabyte)
// is never saved, nor put back from a file saved before; said once.
TEST_F(SessionTest, OversizedCookiesAreNeitherSavedNorRestored) {
  // A name of its own at each run: the line is said once per name for the whole process.
  static int run = 0;
  const std::string name = "huge-" + std::to_string(++run);
  const std::string huge(1 << 20, 'x');
  const std::string line = "[cookies] not saved: the cookie \"" + name + "\" has " +
                           std::to_string(name.size() + huge.size()) + " bytes, more than the 4096 the engines keep";
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain()),
              engine_cookie(name, huge, "." + service_domain())});
  ASSERT_TRUE(save_session(*app, shell, main));
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t2", "." + service_domain()),
              engine_cookie(name, huge, "." + service_domain())});
  ASSERT_TRUE(save_session(*app, shell, main));
  auto saved = file_records();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].value, "t2");
  EXPECT_EQ(count_logged(line), 1u) << "one line, not one per save";

  save_file(
      {stored(ostrel::test::web_auth_cookie, "t", "." + service_domain()), stored(name, huge, "." + service_domain())});
  put_in_jar({});
  auto restored = restore_session(*app, shell, main);
  ASSERT_TRUE(restored) << restored.message();
  ASSERT_EQ(jar().size(), 1u);
  EXPECT_EQ(jar()[0].name, ostrel::test::web_auth_cookie);
  EXPECT_EQ(count_logged(line), 1u);
}

// The keyring that seals the file, as the backend reports it: a save seals,
// keeps plain only where there is no keyring at all, and while the keyring is
// locked writes nothing (nor moves the sealed file aside).
TEST_F(SessionTest, WhatASaveDoesForEachStateOfTheKeyring) {
  using platform::SealState;
  const std::string held_line = "[cookies] the keyring is locked: the session is saved once it opens";
  const std::string plain_line = "[cookies] no Secret Service to seal the cookie file; kept plain, owner-only";
  struct Case {
    const char* name;
    SealState state;
    bool written;             // the file changed
    bool sealed;              // ... and starts with the seal's mark
    bool kept_aside;          // the old sealed file went to "cookies.json.bad"
    const std::string* line;  // said once over both saves
  };
  const Case cases[] = {
      {"ready: sealed", SealState::ready, true, true, false, nullptr},
      {"locked: nothing written", SealState::locked, false, false, false, &held_line},
      {"absent: plain, the unreadable old file kept aside", SealState::absent, true, false, true, &plain_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.session.keyring_lock_said = false;
    shell.session.plain_said = false;
    set_fingerprint_for_test("");
    fs::remove(cookie_file().string() + ".bad");
    {
      std::lock_guard l(fake->mutex);
      fake->sealed_marker = "sealed-by-keyring:";
    }
    fake->seal = SealState::ready;
    ASSERT_TRUE(write_saved_cookies(
        cookie_file(), {stored(ostrel::test::web_auth_cookie, "old", "." + service_domain())}, app_protection(*app)));
    const auto before = read_file(cookie_file());
    ASSERT_TRUE(before.starts_with("sealed-by-keyring:"));
    const auto lines_before = log_lines().size();

    fake->seal = c.state;
    put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "new", "." + service_domain())});
    ASSERT_TRUE(save_session(*app, shell, main));
    put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "newer", "." + service_domain())});
    ASSERT_TRUE(save_session(*app, shell, main));

    const auto after = read_file(cookie_file());
    EXPECT_EQ(after != before, c.written);
    EXPECT_EQ(after.starts_with("sealed-by-keyring:"), c.sealed || !c.written);
    if (c.written && !c.sealed) {
      EXPECT_NE(after.find("\"newer\""), std::string::npos) << after;
    }
    EXPECT_EQ(fs::exists(cookie_file().string() + ".bad"), c.kept_aside);
    auto lines = log_lines();
    std::vector<std::string> said(lines.begin() + static_cast<std::ptrdiff_t>(lines_before), lines.end());
    if (c.line) {
      EXPECT_EQ(std::count(said.begin(), said.end(), *c.line), 1) << "said once";
    }
    EXPECT_EQ(std::count(said.begin(), said.end(), held_line) + std::count(said.begin(), said.end(), plain_line),
              c.line ? 1 : 0);
  }
}

// Started while the keyring is locked: the sealed file stays as it is, the
// service is loaded at once, and once the keyring opens (asked at growing
// pauses, never prompting) the saved session is restored and loaded.
TEST_F(SessionTest, ALockedKeyringAtStartKeepsTheFileAndRestoresOnceItOpens) {
  {
    std::lock_guard l(fake->mutex);
    fake->sealed_marker = "sealed-by-keyring:";
  }
  ASSERT_TRUE(write_saved_cookies(cookie_file(), {stored(ostrel::test::web_auth_cookie, "old", "." + service_domain())},
                                  app_protection(*app)));
  const auto before = read_file(cookie_file());
  fake->seal = platform::SealState::locked;
  auto* backend = fake;
  auto asked = std::make_shared<int>(0);
  sleeper.set_policy([backend, asked](std::chrono::milliseconds d) {
    if (d >= 500ms && d != 5000ms && ++*asked == 8) backend->seal = platform::SealState::ready;
    return d == 5000ms;
  });
  // The service's sign-in page sets a cookie of its own meanwhile.
  put_in_jar({engine_cookie("lang", "en", "." + service_domain())});

  ASSERT_TRUE(start_session_restore(*app, shell, main, *parse_url(start_text)));
  ASSERT_TRUE(wait_until([&] { return navigations().size() == 2; })) << "loaded at once, and again once restored";
  EXPECT_TRUE(logged("[cookies] the keyring is locked: the saved session is restored once it opens"));
  EXPECT_TRUE(logged("[cookies] the keyring is open"));
  EXPECT_TRUE(logged("[cookies] restored persisted service cookies"));
  EXPECT_EQ(navigations(), (std::vector<std::string>{start_text, start_text}));
  auto in_jar = jar();
  EXPECT_TRUE(std::any_of(in_jar.begin(), in_jar.end(), [](const EngineCookie& c) { return c.value == "old"; }));
  EXPECT_EQ(read_file(cookie_file()), before) << "the sealed file is kept as it was";
  EXPECT_FALSE(fs::exists(cookie_file().string() + ".bad"));

  std::vector<std::chrono::milliseconds> pauses;
  for (auto d : sleeper.slept())
    if (d >= 500ms && d != 5000ms) pauses.push_back(d);
  EXPECT_EQ(pauses,
            (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 30000ms, 30000ms}));
}

// A sign-in made while the keyring is locked is held (nothing written, not
// even in plain) and sealed once it opens; the older saved one is not put back.
TEST_F(SessionTest, ASignInMadeWhileTheKeyringIsLockedIsSealedOnceItOpens) {
  {
    std::lock_guard l(fake->mutex);
    fake->sealed_marker = "sealed-by-keyring:";
  }
  ASSERT_TRUE(write_saved_cookies(cookie_file(), {stored(ostrel::test::web_auth_cookie, "old", "." + service_domain())},
                                  app_protection(*app)));
  const auto before = read_file(cookie_file());
  fake->seal = platform::SealState::locked;
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool open = false;
  auto* backend = fake;
  // The waiter's first pause lasts until the test has signed in.
  sleeper.set_policy([&, backend](std::chrono::milliseconds d) {
    if (d == 500ms) {
      std::unique_lock l(gate_mutex);
      gate.wait(l, [&] { return open; });
      backend->seal = platform::SealState::ready;
    }
    return d == 5000ms;
  });
  ASSERT_TRUE(start_session_restore(*app, shell, main, *parse_url(start_text)));
  ASSERT_TRUE(wait_until([&] { return navigations().size() == 1; }));

  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "new", "." + service_domain())});
  ASSERT_TRUE(save_session(*app, shell, main));
  save_main_window_session(*app, shell);
  EXPECT_EQ(read_file(cookie_file()), before) << "held in memory while the keyring is locked";
  {
    std::lock_guard l(gate_mutex);
    open = true;
  }
  gate.notify_all();

  // An empty read is the file being replaced (Windows refuses to open it then), not its new text.
  std::string sealed;
  ASSERT_TRUE(wait_until([&] {
    sealed = read_file(cookie_file());
    return !sealed.empty() && sealed != before;
  }));
  EXPECT_TRUE(sealed.starts_with("sealed-by-keyring:")) << sealed;
  EXPECT_EQ(read_saved_cookies(cookie_file(), app_protection(*app)).value().at(0).value, "new");
  settle_waiter();
  EXPECT_EQ(navigations(), std::vector<std::string>{start_text}) << "the older sign-in is not put back";
  EXPECT_EQ(jar().at(0).value, "new");
}

TEST_F(SessionTest, SignOutRemovesTheFileWhenItCannotEmptyIt) {
  save_file({stored(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  // "[]" cannot be written where a folder stands; an empty folder can be removed.
  fs::remove(cookie_file());
  fs::create_directories(cookie_file());
  ASSERT_TRUE(clear_signed_in_state(*app, shell, main));
  EXPECT_FALSE(fs::exists(cookie_file()));
#ifdef _WIN32
  // Between the two, the system's text in the user's language.
  auto lines = log_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("[cookies] sign out: write cookies.json: ") &&
           line.ends_with("; removed cookies.json instead");
  }));
#else
  EXPECT_TRUE(logged("[cookies] sign out: write cookies.json: Is a directory; removed cookies.json instead"));
#endif
}

// Two operations on the session overlap. `first` runs until its engine call
// `held` is parked (a slow engine); `second` then starts and runs to its end,
// or until it must wait its turn; then the engine answers `first`. Whatever
// the order, nothing read before the sign-out comes back after it.
TEST_F(SessionTest, OverlappingOperationsNeverBringASignInBack) {
  using Op = std::function<void()>;
  Op save = [this] { (void)save_session(*app, shell, main); };
  Op sign_out = [this] { (void)clear_signed_in_state(*app, shell, main); };
  Op restore = [this] { (void)restore_session(*app, shell, main); };
  struct Case {
    const char* name;
    Op first;
    std::string held;
    Op second;
    bool first_holds_saves;
  };
  const std::vector<Case> cases = {
      {"a save that read the signed-in cookies, then a sign-out", save, "get_cookies", sign_out, false},
      {"a restore applying the saved sign-in, then a sign-out", restore, "set_cookies", sign_out, true},
      {"a sign-out listing the cookies, then a restore", sign_out, "get_cookies", restore, true},
      {"a sign-out listing the cookies, then a save", sign_out, "get_cookies", save, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto state = (&shell.session);
      std::lock_guard l(state->fingerprint_mutex);
      state->last_saved_fingerprint.clear();
    }
    save_file({stored(ostrel::test::web_auth_cookie, "old", "." + service_domain())});
    put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "new", "." + service_domain())});
    {
      std::lock_guard l(window->mutex);
      window->hold_calls = {c.held};
    }
    std::thread first(c.first);
    ASSERT_TRUE(wait_until([&] { return window->held_count() == 1; }));
    {
      std::lock_guard l(window->mutex);
      window->hold_calls.clear();
    }
    std::atomic<bool> second_done{false};
    std::thread second([&] {
      c.second();
      second_done = true;
    });
    // Give the second a fair chance to finish before the engine answers the first.
    for (int i = 0; i < 60 && !second_done; ++i) std::this_thread::sleep_for(5ms);
    // A restore or sign-out that has not ended still holds saves back, whoever else ended.
    if (c.first_holds_saves) {
      EXPECT_GT((&shell.session)->sync_busy, 0);
    }
    window->release_held();
    first.join();
    second.join();

    EXPECT_EQ(read_file(cookie_file()), "[]");
    for (const auto& cookie : jar()) EXPECT_NE(cookie.name, ostrel::test::web_auth_cookie) << "signed in again";
    EXPECT_EQ((&shell.session)->sync_busy, 0);
    // A save after all of it finds the signed-out web view and writes nothing back.
    ASSERT_TRUE(save_session(*app, shell, main));
    EXPECT_EQ(read_file(cookie_file()), "[]");
  }
}

TEST_F(SessionTest, NoSaveWhileCookiesAreBeingApplied) {
  put_in_jar({engine_cookie("lang", "en", "." + service_domain())});
  (&shell.session)->sync_busy = 1;
  ASSERT_TRUE(save_session(*app, shell, main));
  (&shell.session)->sync_busy = 0;
  EXPECT_FALSE(fs::exists(cookie_file()));
}

TEST_F(SessionTest, ListingErrorsCarryTheirPrefixAndKind) {
  {
    std::lock_guard l(window->mutex);
    window->cookie_list_error = "engine gone";
  }
  auto saved = save_session(*app, shell, main);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.message(), "cookies(): engine gone");
  EXPECT_EQ(saved.kind(), ErrorKind::platform) << "the engine's refusal keeps its kind through the prefix";
}

TEST_F(SessionTest, ApplyReportsStepFailuresAndMapsSameSite) {
  {
    std::lock_guard l(window->mutex);
    window->cookie_step_errors["B"] = {"SetSameSite", "boom"};
  }
  std::vector<StoredCookie> records = {
      stored("A", "1", ".d.example", "Strict"), stored("B", "2", ".d.example"),
      stored("", "skip", ".d.example"),         stored("C", "3", ""),
      stored("D", "4", ".d.example", "strict"), stored("E", "5", ".d.example", "no_restriction"),
      stored("F", "6", ".d.example", "none")};
  auto applied = apply_cookies(*app, main, records);
  ASSERT_TRUE(applied) << applied.message();
  EXPECT_EQ(*applied, 4);
  EXPECT_TRUE(logged("[cookies] the web view applied 4, 1 failed (e.g. SetSameSite B: boom)"));

  std::map<std::string, SameSite> kinds;
  for (auto& c : jar()) kinds[c.name] = c.same_site;
  EXPECT_EQ(kinds, (std::map<std::string, SameSite>{
                       {"A", SameSite::lax}, {"D", SameSite::strict}, {"E", SameSite::none}, {"F", SameSite::none}}));
  for (auto& c : jar()) EXPECT_EQ(c.expires, 2000000000);
}

TEST_F(SessionTest, ApplyErrors) {
  auto none = apply_cookies(*app, main, {stored("", "v", ".d.example")});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.message(), "no cookies to apply");
  EXPECT_EQ(none.kind(), ErrorKind::invalid_input);

  {
    std::lock_guard l(window->mutex);
    window->cookie_step_errors["A"] = {"CreateCookie", "e1"};
    window->cookie_step_errors["B"] = {"AddOrUpdateCookie", "e2"};
  }
  auto failed = apply_cookies(*app, main, {stored("A", "1", ".d.example"), stored("B", "2", ".d.example")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "CreateCookie A: e1; AddOrUpdateCookie B: e2");
  EXPECT_EQ(failed.kind(), ErrorKind::platform);

  {
    std::lock_guard l(window->mutex);
    window->cookie_store_error = "CoreWebView2: no controller";
  }
  auto unreachable = apply_cookies(*app, main, {stored("A", "1", ".d.example")});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.message(), "CoreWebView2: no controller");
  EXPECT_EQ(unreachable.kind(), ErrorKind::platform);

  {
    std::lock_guard l(fake->mutex);
    fake->refuse_posts = true;
  }
  auto not_handed = apply_cookies(*app, main, {stored("A", "1", ".d.example")});
  {
    std::lock_guard l(fake->mutex);
    fake->refuse_posts = false;
  }
  ASSERT_FALSE(not_handed);
  EXPECT_EQ(not_handed.message(), "run on main thread: event loop closed");
  EXPECT_EQ(not_handed.kind(), ErrorKind::unavailable) << "callers tell a closed loop from a slow one by its kind";
}

TEST_F(SessionTest, ARestoreThatKeepsFailingGivesUpAfterTenAttemptsAndLoadsTheService) {
  save_file({stored(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  {
    std::lock_guard l(window->mutex);
    window->set_cookies_keeps_nothing = true;  // applied, yet not visible afterwards
  }
  auto* tray = &shell.tray;
  auto sleeps = std::make_shared<int>(0);
  sleeper.set_policy([tray, sleeps](std::chrono::milliseconds) {
    if (++*sleeps == 11) tray->quitting.store(true);  // the first save interval
    return false;
  });

  run_session_restore(*app, shell, main, *parse_url(start_text));

  using std::chrono::milliseconds;
  EXPECT_EQ(sleeper.slept(), (std::vector<milliseconds>{50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms,
                                                        8000ms, 12000ms, 5000ms}));
  EXPECT_EQ(count_logged("[cookies] restore retry: auth cookies missing in webview after restore"), 10u);
  EXPECT_EQ(navigations(), std::vector<std::string>{start_text});
  EXPECT_EQ((&shell.session)->sync_busy, 0);
}

TEST_F(SessionTest, ASuccessfulRestorePausesThenLoadsAndTheFileIsNotRewritten) {
  save_file({stored(ostrel::test::web_auth_cookie, "t", "." + service_domain()),
             stored("lang", "en", "." + service_domain())});
  auto* tray = &shell.tray;
  int polls = 0;
  sleeper.set_policy([tray, &polls](std::chrono::milliseconds d) {
    if (d == 5000ms && ++polls == 2) tray->quitting.store(true);
    return false;
  });
  const auto before = read_file(cookie_file());

  run_session_restore(*app, shell, main, *parse_url(start_text));

  EXPECT_EQ(sleeper.slept(), (std::vector<std::chrono::milliseconds>{50ms, 300ms, 5000ms, 5000ms}));
  EXPECT_TRUE(logged("[cookies] applied 2 cookies from disk"));
  EXPECT_TRUE(logged("[cookies] restored persisted service cookies"));
  EXPECT_EQ(navigations(), std::vector<std::string>{start_text});
  EXPECT_EQ(jar().size(), 2u);
  EXPECT_EQ(read_file(cookie_file()), before) << "the restored set counts as saved";
}

TEST_F(SessionTest, FirstStartWithoutAFileLoadsAtOnceAndSavesAtTheFirstPoll) {
  ASSERT_FALSE(std::filesystem::exists(cookie_file()));
  put_in_jar({engine_cookie("lang", "en", "." + service_domain())});
  auto* tray = &shell.tray;
  int polls = 0;
  std::vector<std::size_t> loads_at_sleep;
  sleeper.set_policy([&](std::chrono::milliseconds d) {
    loads_at_sleep.push_back(navigations().size());
    if (d == 5000ms && ++polls == 2) tray->quitting.store(true);
    return false;
  });
  run_session_restore(*app, shell, main, *parse_url(start_text));

  EXPECT_EQ(sleeper.slept(), (std::vector<std::chrono::milliseconds>{5000ms, 5000ms}))
      << "nothing to restore: no delay before the first load";
  EXPECT_EQ(loads_at_sleep, (std::vector<std::size_t>{1, 1})) << "the service is asked for before any sleep";
  EXPECT_TRUE(logged("[cookies] no persisted cookies"));
  EXPECT_EQ(navigations(), std::vector<std::string>{start_text});
  ASSERT_EQ(file_records().size(), 1u);
  EXPECT_EQ(file_records()[0].name, "lang");
}

// A file that is there keeps the first delay, even when it lists nothing
// (as after a sign-out) or cannot be read.
TEST_F(SessionTest, AFileThatExistsKeepsTheFirstDelayBeforeTheLoad) {
  for (const std::string contents : {"[]", "not a cookie list"}) {
    SCOPED_TRACE(contents);
    write_file(cookie_file(), contents);
    auto* tray = &shell.tray;
    tray->quitting.store(false);
    std::vector<std::size_t> loads_at_sleep;
    sleeper.set_policy([&](std::chrono::milliseconds d) {
      loads_at_sleep.push_back(navigations().size());
      if (d == 5000ms) tray->quitting.store(true);
      return false;
    });
    const auto slept_before = sleeper.slept().size();
    const auto loads_before = navigations().size();

    run_session_restore(*app, shell, main, *parse_url(start_text));

    auto slept = sleeper.slept();
    slept.erase(slept.begin(), slept.begin() + static_cast<std::ptrdiff_t>(slept_before));
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{50ms, 5000ms}));
    EXPECT_EQ(loads_at_sleep, (std::vector<std::size_t>{loads_before, loads_before + 1}));
    EXPECT_TRUE(logged("[cookies] no persisted cookies"));
  }
}

// The save loop over an engine that reports cookie changes: the jar is read
// again only after a change, a minute without one, or an expiry.
TEST_F(SessionTest, WithChangeNoticesOnlyAChangeExpiryOrMinuteReadsTheCookiesAgain) {
  window->reports_changes = true;
  shell.session.cookie_watch.set_notices(true);
  put_in_jar({engine_cookie("lang", "en", "." + service_domain())});
  const std::int64_t t0 = 1900000000;
  std::atomic<std::int64_t> now{t0};
  set_clock([&now] { return now.load(); });
  const auto short_lived = engine_cookie("step", "1", "." + service_domain(), t0 + 87);
  std::vector<long> listed_before_poll;  // [k]: reads done before poll k + 1
  auto* tray = &shell.tray;
  sleeper.set_policy([&](std::chrono::milliseconds d) {
    if (d != 5000ms) return false;
    listed_before_poll.push_back(cookie_readings());
    const auto poll = listed_before_poll.size();
    if (poll == 3) window->page_sets_cookie(engine_cookie("lang", "de", "." + service_domain()));
    if (poll == 16) window->page_sets_cookie(short_lived);
    if (poll == 18) put_in_jar({engine_cookie("lang", "de", "." + service_domain())});  // dropped unannounced
    if (poll == 19) tray->quitting.store(true);
    now += 5;
    return false;
  });

  run_session_restore(*app, shell, main, *parse_url(start_text));
  set_clock(nullptr);

  // Poll k runs at t0 + 5k: the first reads, 3 follows the page's change,
  // 15 is a minute after it, 16 follows the new cookie, 18 is its expiry.
  const std::vector<long> expected = {0, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 4, 4, 5};
  EXPECT_EQ(listed_before_poll, expected);
  ASSERT_EQ(file_records().size(), 1u);
  EXPECT_EQ(file_records()[0].value, "de");
}

TEST_F(SessionTest, WithoutChangeNoticesEveryPollReadsTheCookies) {
  put_in_jar({engine_cookie("lang", "en", "." + service_domain())});
  std::vector<long> listed_before_poll;
  auto* tray = &shell.tray;
  sleeper.set_policy([&](std::chrono::milliseconds d) {
    if (d != 5000ms) return false;
    listed_before_poll.push_back(cookie_readings());
    if (listed_before_poll.size() == 4) tray->quitting.store(true);
    return false;
  });
  run_session_restore(*app, shell, main, *parse_url(start_text));
  EXPECT_EQ(listed_before_poll, (std::vector<long>{0, 1, 2, 3}));
}

TEST_F(SessionTest, SignOutEmptiesTheFileForgetsTheRegionAndReloads) {
  save_file({stored(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  auto kept = cookie_file();
  kept += ".bad";
  write_file(kept, "a session sealed with another key");
  {
    auto state = (&shell.tray);
    std::lock_guard lock(state->settings_mutex);
    state->settings.extra["ostrelHost"] = cn_host();
  }
  start->move_to_host(cn_host());
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain()),
              engine_cookie("S", "s", "sub." + service_domain()), engine_cookie("keep", "k", "elsewhere.example")});

  shell.tray.events.action(tray_base::TrayAction::sign_out);
  settle();

  EXPECT_EQ(read_file(cookie_file()), "[]");
  EXPECT_FALSE(std::filesystem::exists(kept)) << "the session kept aside goes too";
  auto settings = nlohmann::json::parse(read_file(settings_file()));
  EXPECT_FALSE(settings.contains("ostrelHost"));
  EXPECT_EQ(navigations(), std::vector<std::string>{"https://" + cn_host() + "/mail"});
  {
    std::lock_guard l(window->mutex);
    EXPECT_EQ(window->clear_browsing_data_calls, 1);
    EXPECT_TRUE(window->visible);
    std::vector<std::string> deleted;
    for (auto& call : window->calls)
      if (call.rfind("delete_cookie:", 0) == 0) deleted.push_back(call);
    EXPECT_EQ(deleted, (std::vector<std::string>{"delete_cookie:" + ostrel::test::web_auth_cookie, "delete_cookie:S"}));
  }
  auto slept = sleeper.slept();
  EXPECT_NE(std::find(slept.begin(), slept.end(), 50ms), slept.end());

  // The fingerprint is forgotten: the same cookies are written again.
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  ASSERT_TRUE(save_session(*app, shell, main));
  EXPECT_EQ(file_records().size(), 1u);
  std::lock_guard l(fake->mutex);
  EXPECT_TRUE(fake->violations.empty());
}

TEST_F(SessionTest, TrayRefreshLoadsTheCurrentStartAddress) {
  start->move_to_host(cn_host());
  shell.tray.events.action(tray_base::TrayAction::refresh);
  settle();
  EXPECT_EQ(navigations(), std::vector<std::string>{"https://" + cn_host() + "/mail"});
}

TEST_F(SessionTest, ChinaRegionInference) {
  struct Case {
    std::vector<StoredCookie> records;
    std::optional<std::string> expected;
  };
  const auto& d = cookie_root_domains();
  const std::vector<Case> cases = {
      {{}, std::nullopt},
      {{stored(ostrel::test::web_auth_cookie, "t", "..WWW." + d[2])}, cn_host()},
      {{stored(ostrel::test::flip_case(ostrel::test::session_cookie), "t", d[3])}, cn_host()},
      {{stored(ostrel::test::web_auth_cookie, "t", "." + d[0])}, std::nullopt},
      {{stored("lang", "t", "." + d[2])}, std::nullopt},
      {{stored(ostrel::test::web_auth_cookie, "t", "x" + d[2])}, std::nullopt},
      {{stored("lang", "x", "." + d[0]), stored(ostrel::test::web_auth_cookie, "t", "a.b." + d[2])}, cn_host()},
  };
  for (const auto& c : cases) {
    if (c.records.empty())
      fs::remove(cookie_file());
    else
      save_file(c.records);
    EXPECT_EQ(infer_cn_region(*app), c.expected) << (c.records.empty() ? "no file" : c.records.back().domain);
  }
}

TEST_F(SessionTest, PageLoadsEvaluateTheScriptsAndSaveSignedInServicePages) {
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  fake->run_on_ui([&] { window->fire_page_load("https://elsewhere.example/", platform::PageLoadKind::finished); });
  settle();
  EXPECT_FALSE(fs::exists(cookie_file())) << "other sites neither save nor set the region";

  fake->run_on_ui([&] { window->fire_page_load("https://" + cn_host() + "/mail", platform::PageLoadKind::started); });
  settle();
  EXPECT_FALSE(fs::exists(cookie_file())) << "only finished loads save";

  fake->run_on_ui([&] { window->fire_page_load("https://" + cn_host() + "/mail", platform::PageLoadKind::finished); });
  settle();
  EXPECT_EQ(file_records().size(), 1u);
  EXPECT_EQ(start->get().host, cn_host());

  std::lock_guard l(window->mutex);
  // Each load: the three page scripts, then the bar told which site it is
  // on and the page's zoom (a new document's bar starts at 100 %).
  ASSERT_EQ(window->scripts.size(), 15u);
  EXPECT_EQ(window->scripts[0], embedded::font_substitution_js);
  EXPECT_EQ(window->scripts[1], embedded::toolbar_hide_js);
  EXPECT_EQ(window->scripts[2], embedded::window_chrome_js);
  EXPECT_EQ(window->scripts[3], site_bar_script("elsewhere.example"));
  EXPECT_EQ(window->scripts[4], bar_zoom_script(1.0));
  EXPECT_EQ(window->scripts[13], site_bar_script(std::nullopt));
  EXPECT_EQ(window->scripts[14], bar_zoom_script(1.0));
}

TEST_F(SessionTest, PageLoadSignedOutSavesNothing) {
  put_in_jar({engine_cookie("lang", "en", "." + service_domain())});
  fake->run_on_ui([&] { window->fire_page_load("https://" + global_host() + "/", platform::PageLoadKind::finished); });
  settle();
  EXPECT_FALSE(fs::exists(cookie_file()));
}

TEST_F(SessionTest, TheFirstExitRequestIsHeldUntilTheSessionIsSaved) {
  put_in_jar({engine_cookie(ostrel::test::web_auth_cookie, "t", "." + service_domain())});
  std::vector<bool> prevented;
  std::mutex prevented_mutex;
  int code = -1;
  std::atomic<bool> running{false};
  std::thread loop([&] {
    code = app->run([&](platform::App& a, platform::RunEvent& event) {
      if (event.kind == platform::RunEvent::Kind::ready) running = true;
      if (event.kind != platform::RunEvent::Kind::exit_requested) return;
      handle_exit_request(a, shell, event);
      std::lock_guard l(prevented_mutex);
      prevented.push_back(event.exit_prevented);
    });
  });
  ASSERT_TRUE(wait_until([&] { return running.load(); }));
  fake->run_on_ui([&] { app->request_exit(1); });
  loop.join();

  EXPECT_EQ(code, 0);
  EXPECT_EQ(prevented, (std::vector<bool>{true, false}));
  EXPECT_TRUE(shell.tray.quitting.load());
  EXPECT_EQ(file_records().size(), 1u);
}

TEST_F(SessionTest, ASecondExitRequestPassesStraightThrough) {
  platform::RunEvent first{platform::RunEvent::Kind::exit_requested, 0};
  platform::RunEvent second{platform::RunEvent::Kind::exit_requested, 0};
  fake->run_on_ui([&] {
    handle_exit_request(*app, shell, first);
    handle_exit_request(*app, shell, second);
  });
  EXPECT_TRUE(first.exit_prevented);
  EXPECT_FALSE(second.exit_prevented);
  settle();
}

}  // namespace
}  // namespace ostrel::base::testing
