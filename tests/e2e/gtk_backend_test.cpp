// The Linux backend on a real WebKitGTK web view under the test display,
// against the fake service in plain-HTTP mode. The test thread is the UI
// thread: it pumps the GTK main context while it waits.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>
#include <JavaScriptCore/JSContextRef.h>
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/auth_cookie_names.h"
#include "platform/app.h"
#include "platform/native_backend.h"
#include "platform/start_page.h"

// Every JavaScript context the engine builds in this process, counted on the
// way to the engine's own function (the test program's definition comes first).
std::atomic<int> script_contexts_built{0};

template <class F>
F engine_function(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

extern "C" JSGlobalContextRef JSGlobalContextCreate(JSClassRef global_class) {
  static auto engine = engine_function<JSGlobalContextRef (*)(JSClassRef)>("JSGlobalContextCreate");
  ++script_contexts_built;
  return engine(global_class);
}

extern "C" JSGlobalContextRef JSGlobalContextCreateInGroup(JSContextGroupRef group, JSClassRef global_class) {
  static auto engine =
      engine_function<JSGlobalContextRef (*)(JSContextGroupRef, JSClassRef)>("JSGlobalContextCreateInGroup");
  ++script_contexts_built;
  return engine(group, global_class);
}

namespace ostrel::platform {
namespace {

// The window's web view, under whatever containers hold it (the resize
// grips lie over it in an overlay).
WebKitWebView* web_view_of(GtkWidget* widget) {
  while (widget && !WEBKIT_IS_WEB_VIEW(widget))
    widget = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
  return widget ? WEBKIT_WEB_VIEW(widget) : nullptr;
}

namespace fs = std::filesystem;

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  auto end = std::chrono::steady_clock::now() + duration;
  pump_until([&] { return std::chrono::steady_clock::now() > end; }, duration + std::chrono::seconds(1));
}

// The fake service, serving plain HTTP on a free port of 127.0.0.1.
class Service {
 public:
  Service() {
    std::string cmd = "echo $$; exec /usr/bin/python3 " OSTREL_E2E_DIR
                      "/fake_service.py --plain-http --port 0 --domains a,b,c,d --labels x,y,z";
    pipe_ = popen(cmd.c_str(), "r");
    if (pipe_ && fscanf(pipe_, "%d listening %d", &pid_, &port_) != 2) port_ = 0;
  }
  ~Service() {
    if (!pipe_) return;
    // The shell exec'd the server: its pid is the server's.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    pclose(pipe_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  FILE* pipe_ = nullptr;
  int pid_ = 0;
  int port_ = 0;
};

class GtkBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/with-desktop.sh)";
    home_ = fs::temp_directory_path() / ("ostrel-gtk-test-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    // GLib reads these once per process; each test runs in a process of its own.
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    // The engine's cache too stays in the test's own folders (a runtime folder on disk: no disk cache).
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    auto built = AppBuilder().identifier("com.examplepublisher.ostrelmail.test").build(make_native_backend());
    ASSERT_TRUE(built) << built.message();
    app_ = std::move(*built);
  }
  void TearDown() override {
    app_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  std::shared_ptr<Window> window(WindowOptions options) {
    if (options.label.empty()) options.label = "main";
    options.data_directory = home_ / "webview";
    options.on_page_load = [this, own = options.on_page_load](const std::string& url, PageLoadKind kind) {
      loads_.emplace_back(url, kind);
      if (own) own(url, kind);
    };
    auto w = app_->create_window(std::move(options));
    EXPECT_TRUE(w) << (w ? "" : w.message());
    return w ? *w : nullptr;
  }

  bool finished(const std::string& url) const {
    for (auto& [u, kind] : loads_)
      if (kind == PageLoadKind::finished && u == url) return true;
    return false;
  }

  fs::path home_;
  std::unique_ptr<App> app_;
  std::vector<std::pair<std::string, PageLoadKind>> loads_;
};

TEST_F(GtkBackendTest, PostedTasksRunInOrderOnTheMainThreadUntilTheLoopEnds) {
  std::vector<int> order;
  bool on_ui = true;
  std::thread([&] {
    for (int i = 0; i < 3; ++i)
      (void)app_->post([&, i] {
        order.push_back(i);
        on_ui = on_ui && app_->on_ui_thread();
      });
    (void)app_->post([&] { app_->backend().quit(7); });
  }).join();
  EXPECT_FALSE(std::thread::id() == std::this_thread::get_id());
  EXPECT_EQ(app_->backend().run(), 7);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(on_ui);
  auto late = app_->post([] {});
  ASSERT_FALSE(late) << "posting after the loop ended must fail so exit() can end the process";
  EXPECT_EQ(late.kind(), ErrorKind::unavailable);
}

TEST_F(GtkBackendTest, RefusalsSayWhatKindOfFailureTheyAre) {
  auto w = window({});
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->destroy());
  Status off_thread;
  std::thread([&] {
    WindowOptions options;
    options.label = "elsewhere";
    auto made = app_->backend().create_window(options);
    off_thread = made ? Status() : Status(made.error());
  }).join();
  struct Case {
    const char* what;
    Status status;
    ErrorKind kind;
  } cases[] = {
      {"show a destroyed window", w->show(), ErrorKind::unavailable},
      {"evaluate in a destroyed window", w->eval("1"), ErrorKind::unavailable},
      {"destroy it twice", w->destroy(), ErrorKind::unavailable},
      {"make a window off the main thread", off_thread, ErrorKind::invalid_input},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.status) << c.what;
    EXPECT_EQ(c.status.kind(), c.kind) << c.what << ": " << c.status.message();
  }
}

TEST_F(GtkBackendTest, WindowStartsHiddenOnTheStartPageWithScriptsInTheirFrames) {
  WindowOptions options;
  options.start_page_html = "<!doctype html><title>start</title><body><iframe srcdoc='<p>inner</p>'></iframe></body>";
  // Each script leaves a mark on the top document: which frame it ran in.
  options.scripts = {
      {"(top.__marks = top.__marks || []).push('all-' + (window === top ? 'top' : 'sub'));", true},
      {"(top.__marks = top.__marks || []).push('top-only-' + (window === top ? 'top' : 'sub'));", false}};
  auto w = window(options);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pump_until([&] { return finished(std::string(start_page_url)); })) << "start page load";
  auto* gtk_window = static_cast<GtkWidget*>(w->native_handle());
  EXPECT_FALSE(gtk_widget_get_visible(gtk_window)) << "hidden at creation";
  ASSERT_TRUE(w->eval("document.title = top.__marks.slice().sort().join(',')"));
  // The title of the web view's page, through the engine.
  std::string title;
  pump_until([&] {
    const char* t = webkit_web_view_get_title(web_view_of(gtk_window));
    title = t ? t : "";
    return title.find("all-") != std::string::npos;
  });
  EXPECT_EQ(title, "all-sub,all-top,top-only-top");
  EXPECT_TRUE(w->show());
  EXPECT_TRUE(gtk_widget_get_visible(gtk_window));
}

// The page's title, once it holds `marker`.
std::string title_with(WebKitWebView* view, const std::string& marker) {
  std::string title;
  pump_until([&] {
    const char* t = webkit_web_view_get_title(view);
    title = t ? t : "";
    return title.find(marker) != std::string::npos;
  });
  return title;
}

// A widget of the window by its name, at any depth.
GtkWidget* widget_named(GtkWidget* widget, const char* name) {
  if (g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = widget_named(GTK_WIDGET(c->data), name);
  g_list_free(children);
  return found;
}

TEST_F(GtkBackendTest, FindBarCountsStepsThroughAndClosesOnEscape) {
  WindowOptions options;
  options.visible = true;
  options.start_page_html =
      "<!doctype html><title>find</title><body><p>apple one</p><p>pear</p><p>APPLE two</p><p>apple three</p>"
      "<script>document.addEventListener('selectionchange', () => {"
      " const s = getSelection(); document.title = 'sel:' + s.toString() + ':' +"
      " (s.anchorNode ? [...document.querySelectorAll('p')].findIndex(p => p.contains(s.anchorNode)) : -1); });"
      "</script></body>";
  auto w = window(options);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pump_until([&] { return finished(std::string(start_page_url)); })) << "start page load";
  auto* top = static_cast<GtkWidget*>(w->native_handle());
  GtkWidget* bar = widget_named(top, "ostrel-find-bar");
  GtkWidget* entry = widget_named(top, "ostrel-find-entry");
  GtkWidget* count = widget_named(top, "ostrel-find-count");
  ASSERT_TRUE(bar && entry && count);
  EXPECT_FALSE(gtk_widget_get_visible(bar)) << "hidden until asked";

  auto count_is = [&](const std::string& text) {
    return pump_until([&] { return gtk_label_get_text(GTK_LABEL(count)) == text; });
  };
  ASSERT_TRUE(w->find_in_page(FindStep::open));
  EXPECT_TRUE(gtk_widget_get_visible(bar));
  EXPECT_TRUE(gtk_widget_has_focus(entry)) << "typing goes to the bar";
  struct Case {
    const char* text;
    const char* count;
  } cases[] = {{"apple", "3 matches"}, {"pear", "1 match"}, {"kiwi", "No matches"}, {"", ""}, {"apple", "3 matches"}};
  for (const auto& c : cases) {
    gtk_entry_set_text(GTK_ENTRY(entry), c.text);
    EXPECT_TRUE(count_is(c.count)) << c.text << ": " << gtk_label_get_text(GTK_LABEL(count));
  }
  // The current match is the page's selection: next and previous move it, and wrap.
  auto* view = web_view_of(top);
  EXPECT_NE(title_with(view, "sel:apple:0"), "") << webkit_web_view_get_title(view);
  ASSERT_TRUE(w->find_in_page(FindStep::next));
  EXPECT_EQ(title_with(view, "sel:APPLE:2"), "sel:APPLE:2");
  ASSERT_TRUE(w->find_in_page(FindStep::next));
  EXPECT_EQ(title_with(view, "sel:apple:3"), "sel:apple:3");
  ASSERT_TRUE(w->find_in_page(FindStep::next));
  EXPECT_EQ(title_with(view, "sel:apple:0"), "sel:apple:0");
  ASSERT_TRUE(w->find_in_page(FindStep::previous));
  EXPECT_EQ(title_with(view, "sel:apple:3"), "sel:apple:3");

  // Escape in the bar closes it and gives the keys back to the page.
  GdkEvent* escape = gdk_event_new(GDK_KEY_PRESS);
  escape->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
  escape->key.keyval = GDK_KEY_Escape;
  escape->key.send_event = TRUE;
  gtk_widget_event(entry, escape);
  gdk_event_free(escape);
  EXPECT_FALSE(gtk_widget_get_visible(bar));
  EXPECT_TRUE(gtk_widget_has_focus(GTK_WIDGET(view)));
  // Opened again, the last text is there, selected, and searched again.
  ASSERT_TRUE(w->find_in_page(FindStep::open));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "apple");
  EXPECT_TRUE(count_is("3 matches"));
  ASSERT_TRUE(w->destroy());
  EXPECT_EQ(w->find_in_page(FindStep::open).kind(), ErrorKind::unavailable);
}

TEST_F(GtkBackendTest, StartPageLivesOnTheApplicationOriginWhereTheBarsPathResolves) {
  std::vector<std::string> asked;
  WindowOptions options;
  options.start_page_html = "<!doctype html><title>start</title><body>start page</body>";
  options.on_navigation = [&](const std::string& url) {
    asked.push_back(url);
    return url.find("/__ostrel_win_chrome__/") != std::string::npos ? NavigationDecision::cancel
                                                                    : NavigationDecision::allow;
  };
  auto w = window(options);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pump_until([&] { return finished(std::string(start_page_url)); })) << "start page load";
  auto* view = web_view_of(static_cast<GtkWidget*>(w->native_handle()));
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), start_page_url);
  ASSERT_TRUE(
      w->eval("document.title = 'origin:' + location.origin + ' secure:' + window.isSecureContext + "
              "' text:' + document.body.textContent"));
  EXPECT_EQ(title_with(view, "origin:"), "origin:ostrel-app://ostrel-app.invalid secure:true text:start page");

  // The bar's press resolves its reserved path on this origin (about:blank
  // has no path to set); the handler cancels it and the page stays.
  loads_.clear();
  ASSERT_TRUE(
      w->eval("var u = new URL(location.href); u.pathname = '/__ostrel_win_chrome__/minimize';"
              "location.href = u.href;"));
  ASSERT_TRUE(pump_until([&] { return asked.size() == 2; })) << "the press reached the navigation handler";
  EXPECT_EQ(asked.back(), std::string(start_page_url) + "__ostrel_win_chrome__/minimize");
  pump_for(std::chrono::milliseconds(300));
  for (auto& [url, kind] : loads_) EXPECT_NE(kind, PageLoadKind::finished) << url;
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), start_page_url);
  ASSERT_TRUE(w->eval("document.title = 'still:' + document.body.textContent"));
  EXPECT_EQ(title_with(view, "still:"), "still:start page");

  // Nothing else on the origin: no file behind a path, not even the page under another name.
  for (std::string path : {"etc/passwd", "index.html", "..%2F..%2Fetc%2Fpasswd"}) {
    std::string script = "fetch('" + path +
                         "').then(r => r.text().then(t => document.title = 'got:' + r.status + ':' + t),"
                         " e => document.title = 'got:error:' + e)";
    ASSERT_TRUE(w->eval(script));
    EXPECT_EQ(title_with(view, "got:"), "got:404:Not Found") << path;
    ASSERT_TRUE(w->eval("document.title = 'reset'"));
    title_with(view, "reset");
  }
}

// Evaluations run in the page and build no JavaScript context in this
// process, whatever the script's last value: the engine would keep one for
// ten seconds after every page load and wake the loop to tear it down.
TEST_F(GtkBackendTest, EvaluationsRunInThePageAndLeaveNoScriptContextHere) {
  WindowOptions options;
  options.start_page_html = "<!doctype html><title>start</title><body>start page</body>";
  auto w = window(options);
  ASSERT_TRUE(w);
  ASSERT_TRUE(pump_until([&] { return finished(std::string(start_page_url)); })) << "start page load";
  auto* view = web_view_of(static_cast<GtkWidget*>(w->native_handle()));
  struct Case {
    const char* script;
    const char* title;
  };
  const Case cases[] = {
      {"document.title = 'ran:statement'", "ran:statement"},
      {"document.title = 'ran:string'; 'a value the page could pass back'", "ran:string"},
      {"document.title = 'ran:object'; ({kind: 'object', items: [1, 2]})", "ran:object"},
      {"document.title = 'ran:comment'; 'a value' // and a comment", "ran:comment"},
      {"document.title = 'ran:exception'; throw new Error('refused')", "ran:exception"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(w->eval(c.script)) << c.script;
    EXPECT_EQ(title_with(view, "ran:"), c.title) << c.script;
    ASSERT_TRUE(w->eval("document.title = 'reset'"));
    title_with(view, "reset");
  }
  // The engine answers each evaluation before it runs the next one: once the
  // last title is in, every answer before it has arrived.
  EXPECT_EQ(script_contexts_built.load(), 0);

  // The count sees the engine's contexts: an evaluation whose value is taken builds one.
  bool answered = false;
  webkit_web_view_evaluate_javascript(
      view, "'taken'", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer done) {
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
          g_object_unref(value);
        *static_cast<bool*>(done) = true;
      },
      &answered);
  ASSERT_TRUE(pump_until([&] { return answered; }));
  EXPECT_GT(script_contexts_built.load(), 0);
}

TEST_F(GtkBackendTest, NavigationHandlerDecidesTopLevelDocumentsOnly) {
  Service service;
  ASSERT_NE(service.port(), 0);
  std::vector<std::string> asked;
  WindowOptions options;
  options.on_navigation = [&](const std::string& url) {
    asked.push_back(url);
    return url.find("/blocked") != std::string::npos ? NavigationDecision::cancel : NavigationDecision::allow;
  };
  auto w = window(options);
  ASSERT_TRUE(w->navigate(service.url("/with-frame")));
  ASSERT_TRUE(pump_until([&] { return finished(service.url("/with-frame")); }));
  pump_for(std::chrono::milliseconds(500));  // the sub-frame's load
  EXPECT_EQ(asked, (std::vector<std::string>{service.url("/with-frame")})) << "the sub-frame is not asked";

  // A cancelled navigation leaves the page as it was, with no page load of its own.
  loads_.clear();
  ASSERT_TRUE(w->navigate(service.url("/blocked")));
  ASSERT_TRUE(pump_until([&] { return asked.size() == 2; }));
  pump_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(finished(service.url("/blocked")));
  for (auto& [url, kind] : loads_) EXPECT_NE(kind, PageLoadKind::finished) << url;
  auto* view = web_view_of(static_cast<GtkWidget*>(w->native_handle()));
  EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), service.url("/with-frame"));
}

TEST_F(GtkBackendTest, NewWindowRequestsAreReportedAndRefused) {
  Service service;
  std::vector<std::string> requested;
  WindowOptions options;
  options.on_new_window = [&](const std::string& url) { requested.push_back(url); };
  auto w = window(options);
  ASSERT_TRUE(w->navigate(service.url("/mail")));
  ASSERT_TRUE(pump_until([&] { return finished(service.url("/mail")); }));
  // A page-initiated open needs no user gesture when the engine allows
  // script windows; a target=_blank click takes the same path.
  auto* view = web_view_of(static_cast<GtkWidget*>(w->native_handle()));
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(view), TRUE);
  ASSERT_TRUE(w->eval("window.open('https://elsewhere.invalid/page')"));
  ASSERT_TRUE(pump_until([&] { return !requested.empty(); }));
  EXPECT_EQ(requested, (std::vector<std::string>{"https://elsewhere.invalid/page"}));
  EXPECT_EQ(app_->windows().size(), 1u);
}

TEST_F(GtkBackendTest, CookiesGoInComeOutAndAreDeleted) {
  auto w = window({});
  std::optional<CookieSetOutcome> outcome;
  std::vector<CookieToSet> cookies = {
      {ostrel::test::web_auth_cookie, "t1", ".mail.test", "/", 4102444800.0, true, true, SameSite::strict},
      {"plain", "v", "www.mail.test", "/mail", 4102444800.0, false, false, SameSite::lax},
      {"", "nameless", "www.mail.test", "/", 4102444800.0, false, false, SameSite::lax},
  };
  w->set_cookies(cookies, [&](CookieSetOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(pump_until([&] { return outcome.has_value(); }));
  ASSERT_TRUE(*outcome) << outcome->message();
  ASSERT_EQ((*outcome)->size(), 3u);
  EXPECT_FALSE((**outcome)[0]);
  EXPECT_FALSE((**outcome)[1]);
  ASSERT_TRUE((**outcome)[2]);
  EXPECT_EQ((**outcome)[2]->step, "CreateCookie");

  auto list = [&] {
    std::optional<Result<std::vector<EngineCookie>>> got;
    w->get_cookies([&](Result<std::vector<EngineCookie>> r) { got = std::move(r); });
    EXPECT_TRUE(pump_until([&] { return got.has_value(); }));
    EXPECT_TRUE(*got);
    return got->value();
  };
  auto jar = list();
  ASSERT_EQ(jar.size(), 2u);
  auto auth = std::find_if(jar.begin(), jar.end(), [](auto& c) { return c.name == ostrel::test::web_auth_cookie; });
  ASSERT_NE(auth, jar.end());
  EXPECT_EQ(auth->value, "t1");
  EXPECT_EQ(auth->domain, ".mail.test");
  EXPECT_EQ(auth->expires, 4102444800);
  EXPECT_EQ(auth->http_only, true);
  EXPECT_EQ(auth->secure, true);
  EXPECT_EQ(auth->same_site, SameSite::strict);

  std::optional<Status> deleted;
  w->delete_cookie(*auth, [&](Status s) { deleted = s; });
  ASSERT_TRUE(pump_until([&] { return deleted.has_value(); }));
  EXPECT_TRUE(*deleted);
  jar = list();
  ASSERT_EQ(jar.size(), 1u);
  EXPECT_EQ(jar[0].name, "plain");

  std::optional<Status> cleared;
  w->clear_browsing_data([&](Status s) { cleared = s; });
  ASSERT_TRUE(pump_until([&] { return cleared.has_value(); }));
  EXPECT_TRUE(*cleared);
  EXPECT_TRUE(list().empty());
  EXPECT_FALSE(fs::exists(home_ / "webview" / "cookies.sqlite"))
      << "the engine keeps cookies in memory only: the cookie file is where the session lives";
}

// The save check reads the cookies again only after a notice, so every way a
// cookie changes must produce one: the page's script, and our own calls.
TEST_F(GtkBackendTest, EveryChangeToTheCookiesIsReported) {
  Service service;
  ASSERT_NE(service.port(), 0);
  int notices = 0;
  WindowOptions options;
  options.on_cookies_changed = [&] { ++notices; };
  auto w = window(std::move(options));
  ASSERT_TRUE(w->reports_cookie_changes());
  const auto page = service.url("/");
  ASSERT_TRUE(w->navigate(page));
  ASSERT_TRUE(pump_until([&] { return finished(page); }));
  pump_for(std::chrono::milliseconds(300));

  auto reported = [&](const char* what, const std::function<void()>& change) {
    const int before = notices;
    change();
    EXPECT_TRUE(pump_until([&] { return notices > before; }, std::chrono::seconds(5))) << what;
  };
  reported("the page sets one", [&] { ASSERT_TRUE(w->eval("document.cookie = 'seen=1; max-age=3600'")); });
  reported("the page changes its value", [&] { ASSERT_TRUE(w->eval("document.cookie = 'seen=2; max-age=3600'")); });
  reported("the page lets it expire", [&] { ASSERT_TRUE(w->eval("document.cookie = 'seen=; max-age=0'")); });
  reported("we set one", [&] {
    w->set_cookies({{"ours", "1", "127.0.0.1", "/", 4102444800.0, false, false, SameSite::lax}},
                   [](CookieSetOutcome) {});
  });
  reported("we delete it", [&] {
    EngineCookie ours{"ours", "1", "127.0.0.1", "/", 4102444800, false, false, SameSite::lax};
    w->delete_cookie(ours, [](Status) {});
  });
}

TEST_F(GtkBackendTest, AttachmentGoesToTheChosenPathAndLeavesThePageAlone) {
  Service service;
  std::vector<std::pair<std::string, fs::path>> requested;
  std::vector<std::tuple<std::string, std::optional<fs::path>, DownloadOutcome>> done;
  fs::path target = home_ / "Downloads" / "chosen.pdf";
  fs::create_directories(target.parent_path());
  WindowOptions options;
  options.on_download_requested = [&](const std::string& url, const fs::path& proposed) {
    requested.emplace_back(url, proposed);
    return target;
  };
  options.on_download_finished = [&](const std::string& url, const std::optional<fs::path>& path,
                                     DownloadOutcome outcome) { done.emplace_back(url, path, outcome); };
  auto w = window(options);
  ASSERT_TRUE(w->navigate(service.url("/mail")));
  ASSERT_TRUE(pump_until([&] { return finished(service.url("/mail")); }));
  loads_.clear();
  ASSERT_TRUE(w->navigate(service.url("/attachment/report.pdf")));
  ASSERT_TRUE(pump_until([&] { return !done.empty(); }));
  pump_for(std::chrono::milliseconds(300));
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(requested[0].first, service.url("/attachment/report.pdf"));
  EXPECT_EQ(requested[0].second, fs::path("report.pdf"));
  ASSERT_EQ(done.size(), 1u) << "one report per download";
  EXPECT_EQ(std::get<2>(done[0]), DownloadOutcome::completed);
  EXPECT_EQ(std::get<1>(done[0]), target);
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 fake\n");
  for (auto& [url, kind] : loads_) EXPECT_NE(kind, PageLoadKind::finished) << "no page load for " << url;
}

TEST_F(GtkBackendTest, OpacityIsRefusedWithoutACompositorAndOpaqueAlwaysTakes) {
  auto w = window({});
  auto* widget = static_cast<GtkWidget*>(w->native_handle());
  ASSERT_NE(widget, nullptr);
  bool composited = gdk_screen_is_composited(gdk_screen_get_default());
  auto half = w->set_opacity(0.5);
  EXPECT_EQ(half.ok(), composited);
  if (!composited) {
    EXPECT_EQ(half.kind(), ostrel::ErrorKind::unavailable);
  }
  ASSERT_TRUE(w->set_opacity(1.0));
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(widget), 1.0);
}

TEST_F(GtkBackendTest, LaunchAtLoginIsAnAutostartEntryForThisProgram) {
  auto& backend = app_->backend();
  auto entry = home_ / "config" / "autostart" / "com.examplepublisher.ostrelmail.test.desktop";
  ASSERT_TRUE(backend.set_launch_at_login(true, {}));
  EXPECT_EQ(backend.launch_at_login_enabled().value(), true);
  std::ifstream in(entry);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\nExec=" + fs::read_symlink("/proc/self/exe").string() + "\n"), std::string::npos) << text;
  ASSERT_TRUE(backend.set_launch_at_login(false, {}));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(backend.launch_at_login_enabled().value(), false);
  EXPECT_TRUE(backend.set_launch_at_login(false, {})) << "removing twice is fine";
}

TEST_F(GtkBackendTest, PlacesFollowTheXdgFolders) {
  EXPECT_EQ(app_->roaming_data_dir().value(), home_ / "data");
  EXPECT_EQ(app_->downloads_dir().value(), home_ / "Downloads") << "no user-dirs file: $HOME/Downloads";
}

// Whatever the session's keyring, protect never hands the bytes back
// unsealed: keeping them plain is the caller's decision.
TEST_F(GtkBackendTest, ProtectSealsOrFailsNeverPassesThrough) {
  auto sealed = app_->protect("secret");
  if (app_->seal_state() == SealState::ready) {
    ASSERT_TRUE(sealed) << sealed.message();
    EXPECT_TRUE(sealed->starts_with("OSTREL-SEALED-1:")) << *sealed;
    EXPECT_EQ(app_->unprotect(*sealed).value_or(""), "secret");
  } else {
    EXPECT_FALSE(sealed) << "no key, no bytes";
  }
}

}  // namespace
}  // namespace ostrel::platform
