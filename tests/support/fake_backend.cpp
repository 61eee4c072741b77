#include "fake_backend.h"

#include <future>

#include "platform/window_opacity.h"

namespace ostrel::testing {

// --- FakeWindow ------------------------------------------------------------------------

FakeWindow::FakeWindow(FakeBackend& backend, WindowOptions o) : options(std::move(o)), backend_(backend) {}

void FakeWindow::record(std::string call) {
  if (!backend_.on_ui_thread()) backend_.note_violation("window " + options.label + ": " + call);
  std::lock_guard l(mutex);
  calls.push_back(std::move(call));
}

Status FakeWindow::show() {
  record("show");
  std::lock_guard l(mutex);
  visible = true;
  return {};
}
Status FakeWindow::hide() {
  record("hide");
  std::lock_guard l(mutex);
  visible = false;
  focused = false;
  return {};
}
Status FakeWindow::minimize() {
  record("minimize");
  std::lock_guard l(mutex);
  minimized = true;
  return {};
}
Status FakeWindow::maximize() {
  record("maximize");
  std::lock_guard l(mutex);
  maximized = true;
  return {};
}
Status FakeWindow::unmaximize() {
  record("unmaximize");
  std::lock_guard l(mutex);
  maximized = false;
  return {};
}
Result<bool> FakeWindow::is_maximized() {
  record("is_maximized");
  std::lock_guard l(mutex);
  return maximized;
}
Status FakeWindow::set_opacity(double value) {
  auto a = platform::opacity_to_alpha(value);
  record("set_opacity:" + std::to_string(a));
  std::lock_guard l(mutex);
  if (!blends) return make_error(ErrorKind::unavailable, "no compositor blends windows");
  alpha = a;
  return {};
}
Status FakeWindow::bring_to_front() {
  record("bring_to_front");
  std::lock_guard l(mutex);
  minimized = false;
  visible = true;
  focused = true;
  return {};
}
Status FakeWindow::set_focus() {
  record("set_focus");
  std::lock_guard l(mutex);
  focused = true;
  return {};
}
Status FakeWindow::set_always_on_top(bool on) {
  record(std::string("set_always_on_top:") + (on ? "true" : "false"));
  std::lock_guard l(mutex);
  always_on_top = on;
  return {};
}
Status FakeWindow::set_decorations(bool on) {
  record(std::string("set_decorations:") + (on ? "true" : "false"));
  std::lock_guard l(mutex);
  decorations = on;
  return {};
}
Status FakeWindow::set_shadow(bool on) {
  record(std::string("set_shadow:") + (on ? "true" : "false"));
  std::lock_guard l(mutex);
  shadow = on;
  return {};
}
Status FakeWindow::set_background_color(Rgba c) {
  record("set_background_color");
  std::lock_guard l(mutex);
  background = c;
  return {};
}
Status FakeWindow::set_webview_background_color(Rgba c) {
  record("set_webview_background_color");
  std::lock_guard l(mutex);
  webview_background = c;
  return {};
}
Status FakeWindow::destroy() {
  record("destroy");
  std::lock_guard l(mutex);
  destroyed = true;
  visible = false;
  return {};
}

Status FakeWindow::navigate(const std::string& u) {
  record("navigate:" + u);
  std::lock_guard l(mutex);
  url = u;
  navigations.push_back(u);
  return {};
}
Status FakeWindow::eval(const std::string& script) {
  record("eval");
  std::lock_guard l(mutex);
  scripts.push_back(script);
  return {};
}
Status FakeWindow::set_zoom(double factor) {
  record("set_zoom");
  std::lock_guard l(mutex);
  zoom = factor;
  return {};
}
Status FakeWindow::print() {
  record("print");
  return {};
}
Status FakeWindow::set_title(const std::string& text) {
  record("set_title:" + text);
  return {};
}
Status FakeWindow::set_spell_checking_languages(const std::vector<std::string>& languages) {
  std::string list;
  for (const auto& language : languages) list += (list.empty() ? "" : ",") + language;
  record("set_spell_checking_languages:" + list);
  return {};
}
Status FakeWindow::go_back() {
  record("go_back");
  return {};
}
Status FakeWindow::go_forward() {
  record("go_forward");
  return {};
}
Status FakeWindow::find_in_page(FindStep step) {
  static constexpr const char* names[] = {"open", "next", "previous", "close"};
  record(std::string("find:") + names[static_cast<int>(step)]);
  std::lock_guard l(mutex);
  if (!has_find_bar) return make_error(ErrorKind::unavailable, "find in page: not offered here");
  return {};
}

bool FakeWindow::park(const std::string& call, std::function<void()> work) {
  std::lock_guard l(mutex);
  if (!hold_calls.contains(call)) return false;
  held_.push_back(std::move(work));
  return true;
}

std::size_t FakeWindow::held_count() {
  std::lock_guard l(mutex);
  return held_.size();
}

void FakeWindow::release_held() {
  std::vector<std::function<void()>> parked;
  {
    std::lock_guard l(mutex);
    parked.swap(held_);
  }
  for (auto& work : parked) work();
}

void FakeWindow::get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) {
  record("get_cookies");
  // The engine reads its jar now; only the answer is late.
  get_cookies_now([this, done](Result<std::vector<EngineCookie>> listed) {
    auto shared = std::make_shared<Result<std::vector<EngineCookie>>>(std::move(listed));
    if (park("get_cookies", [done, shared] { done(std::move(*shared)); })) return;
    done(std::move(*shared));
  });
}

void FakeWindow::get_cookies_now(std::function<void(Result<std::vector<EngineCookie>>)> done) {
  std::unique_lock l(mutex);
  if (cookie_list_error) {
    auto e = *cookie_list_error;
    l.unlock();
    return done(make_error(ErrorKind::platform, e));
  }
  auto copy = jar;
  l.unlock();
  done(std::move(copy));
}

void FakeWindow::set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) {
  record("set_cookies");
  if (park("set_cookies", [this, cookies, done] { set_cookies_now(cookies, done); })) return;
  set_cookies_now(std::move(cookies), std::move(done));
}

void FakeWindow::set_cookies_now(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) {
  std::unique_lock l(mutex);
  if (drop_set_cookies) return;
  if (cookie_store_error) {
    auto e = *cookie_store_error;
    l.unlock();
    return done(make_error(ErrorKind::platform, e));
  }
  std::vector<std::optional<CookieStepError>> results;
  for (auto& c : cookies) {
    auto err = cookie_step_errors.find(c.name);
    if (err != cookie_step_errors.end()) {
      results.emplace_back(err->second);
      continue;
    }
    results.emplace_back(std::nullopt);
    if (set_cookies_keeps_nothing) continue;
    std::erase_if(jar, [&](const EngineCookie& e) {
      return e.name == c.name && e.domain == c.domain && e.path.value_or("/") == c.path;
    });
    EngineCookie e;
    e.name = c.name;
    e.value = c.value;
    e.domain = c.domain;
    e.path = c.path;
    e.expires = static_cast<std::int64_t>(c.expires);
    e.secure = c.secure;
    e.http_only = c.http_only;
    e.same_site = c.same_site;
    jar.push_back(std::move(e));
  }
  l.unlock();
  report_cookie_change();
  done(std::move(results));
}

void FakeWindow::delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) {
  record("delete_cookie:" + cookie.name);
  std::unique_lock l(mutex);
  forget_locked(cookie);
  l.unlock();
  report_cookie_change();
  done({});
}

void FakeWindow::clear_browsing_data(std::function<void(Status)> done) {
  record("clear_browsing_data");
  std::unique_lock l(mutex);
  ++clear_browsing_data_calls;
  jar.clear();
  l.unlock();
  report_cookie_change();
  done({});
}

void FakeWindow::page_sets_cookie(EngineCookie cookie) {
  std::unique_lock l(mutex);
  forget_locked(cookie);
  jar.push_back(std::move(cookie));
  l.unlock();
  report_cookie_change();
}

void FakeWindow::forget_locked(const EngineCookie& cookie) {
  std::erase_if(jar, [&](const EngineCookie& e) {
    return e.name == cookie.name && e.domain == cookie.domain && e.path == cookie.path;
  });
}

void FakeWindow::report_cookie_change() {
  if (reports_changes.load() && options.on_cookies_changed) options.on_cookies_changed();
}

NavigationDecision FakeWindow::fire_navigation(const std::string& u) {
  return options.on_navigation ? options.on_navigation(u) : NavigationDecision::allow;
}

void FakeWindow::fire_page_load(const std::string& u, PageLoadKind kind) {
  if (options.on_page_load) options.on_page_load(u, kind);
}

void FakeWindow::fire_load_failed(const LoadFailure& failure) {
  if (!backend_.on_ui_thread()) backend_.note_violation("load failure off the UI thread");
  if (options.on_load_failed) options.on_load_failed(failure);
}

void FakeWindow::fire_main_response(const std::string& u, int status) {
  if (!backend_.on_ui_thread()) backend_.note_violation("response off the UI thread");
  if (options.on_main_response) options.on_main_response(u, status);
}

std::optional<std::string> FakeWindow::app_page(std::string_view path) {
  if (!options.app_pages) return std::nullopt;
  return options.app_pages(path);
}

// --- FakeTray ----------------------------------------------------------------------------

FakeTray::FakeTray(FakeBackend& backend, TrayOptions o) : options(std::move(o)), backend_(backend) {}

Status FakeTray::set_badge(const std::string& text, const std::string& line) {
  if (!backend_.on_ui_thread()) backend_.note_violation("tray set_badge");
  std::lock_guard l(mutex);
  badge = text;
  tooltip_line = line;
  return {};
}

Status FakeTray::set_menu(const Menu& menu) {
  if (!backend_.on_ui_thread()) backend_.note_violation("tray set_menu");
  std::lock_guard l(mutex);
  options.menu = menu;
  ++menu_sets;
  return {};
}

Status FakeTray::set_visible(bool v) {
  if (!backend_.on_ui_thread()) backend_.note_violation("tray set_visible");
  std::lock_guard l(mutex);
  visible = v;
  return {};
}

// --- FakeBackend --------------------------------------------------------------------------

FakeBackend::FakeBackend() {
  ui_thread_ = std::thread([this] { ui_loop(); });
  ui_id_ = ui_thread_.get_id();
}

FakeBackend::~FakeBackend() {
  {
    std::lock_guard l(queue_mutex_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  ui_thread_.join();
}

void FakeBackend::ui_loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock l(queue_mutex_);
      queue_cv_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    task();
    {
      std::lock_guard l(queue_mutex_);
      --busy_;
    }
    idle_cv_.notify_all();
  }
}

Result<bool> FakeBackend::init(App& app, const BackendOptions& o) {
  app_ = &app;
  options = o;
  init_thread_ = std::this_thread::get_id();
  if (init_error) return make_error(ErrorKind::unavailable, *init_error);
  return !other_instance_running;
}

int FakeBackend::run() {
  running = true;
  std::unique_lock l(exit_mutex_);
  exit_cv_.wait(l, [this] {
    std::lock_guard g(mutex);
    return exit_code.has_value();
  });
  std::lock_guard g(mutex);
  return *exit_code;
}

void FakeBackend::quit(int code) {
  if (on_quit) on_quit(code);
  {
    std::lock_guard l(mutex);
    exit_code = code;
  }
  std::lock_guard l(exit_mutex_);
  exit_cv_.notify_all();
}

Status FakeBackend::post(std::function<void()> task) {
  {
    std::lock_guard l(mutex);
    if (refuse_posts) return make_error(ErrorKind::unavailable, "event loop closed");
  }
  {
    std::lock_guard l(queue_mutex_);
    if (stopping_) return make_error(ErrorKind::unavailable, "event loop closed");
    queue_.push_back(std::move(task));
  }
  queue_cv_.notify_all();
  return {};
}

bool FakeBackend::on_ui_thread() const { return std::this_thread::get_id() == ui_id_; }

Result<std::shared_ptr<Window>> FakeBackend::create_window(const WindowOptions& o) {
  std::lock_guard l(mutex);
  if (create_window_error) return make_error(ErrorKind::platform, *create_window_error);
  auto w = std::make_shared<FakeWindow>(*this, o);
  w->visible = o.visible;
  windows_[o.label] = w;
  return std::shared_ptr<Window>(w);
}

Result<std::shared_ptr<Tray>> FakeBackend::create_tray(const TrayOptions& o) {
  std::lock_guard l(mutex);
  if (create_tray_error) return make_error(ErrorKind::platform, *create_tray_error);
  auto t = std::make_shared<FakeTray>(*this, o);
  trays_[o.id] = t;
  return std::shared_ptr<Tray>(t);
}

Status FakeBackend::notify(const std::string& title, const std::string& body) {
  std::lock_guard l(mutex);
  notifications.emplace_back(title, body);
  return {};
}

Status FakeBackend::notify_with_actions(const ActionNotification& note) {
  std::lock_guard l(mutex);
  notifications.emplace_back(note.title, note.body);
  action_notifications.push_back(note);
  return {};
}

void FakeBackend::choose_action(std::size_t index, const std::string& action) {
  std::function<void(const std::string&)> on_action;
  {
    std::lock_guard l(mutex);
    if (index >= action_notifications.size()) return violations.push_back("no notification " + action);
    auto& note = action_notifications[index];
    bool offered = false;
    for (auto& a : note.actions) offered = offered || a.id == action;
    // The desktop reports one action per notification, and only one it showed.
    if (!offered) return violations.push_back("action not offered: " + action);
    on_action = std::move(note.on_action);
    note.on_action = nullptr;
  }
  if (on_action) run_on_ui([&] { on_action(action); });
}

void FakeBackend::show_in_folder(const std::filesystem::path& file, std::function<void(Status)> done) {
  if (!on_ui_thread()) note_violation("show_in_folder");
  Status result;
  {
    std::lock_guard l(mutex);
    shown_in_folder.push_back(file);
    if (show_in_folder_error) result = make_error(ErrorKind::unavailable, *show_in_folder_error);
  }
  // The file manager answers later, as over the bus.
  (void)post([done = std::move(done), result] { done(result); });
}

Status FakeBackend::open_path(const std::filesystem::path& path) {
  if (!on_ui_thread()) note_violation("open_path");
  std::lock_guard l(mutex);
  opened_paths.push_back(path);
  return {};
}

Status FakeBackend::open_with_default_handler(const std::string& url) {
  std::lock_guard l(mutex);
  opened_urls.push_back(url);
  return {};
}

Status FakeBackend::set_launch_at_login(bool enabled, const std::vector<std::string>& args) {
  std::lock_guard l(mutex);
  launch_at_login_calls.emplace_back(enabled, args);
  launch_at_login = enabled;
  return {};
}

Result<bool> FakeBackend::launch_at_login_enabled() {
  std::lock_guard l(mutex);
  return launch_at_login;
}

Status FakeBackend::message_box(const std::string& title, const std::string& body) {
  if (!on_ui_thread()) note_violation("message_box");
  std::lock_guard l(mutex);
  message_boxes.emplace_back(title, body);
  return {};
}

void FakeBackend::report_startup_failure(const std::string& title, const std::string& text) {
  // The thread that built the app and would have run its loop; the process
  // ends right after, so a second notice would never be seen.
  if (std::this_thread::get_id() != init_thread_) note_violation("report_startup_failure off the main thread");
  {
    std::lock_guard l(mutex);
    if (!startup_failures.empty()) violations.push_back("report_startup_failure: a second notice");
    startup_failures.emplace_back(title, text);
  }
  if (on_startup_failure) on_startup_failure(*this);
}

Result<std::filesystem::path> FakeBackend::roaming_data_dir() {
  std::lock_guard l(mutex);
  if (!roaming) return make_error(ErrorKind::unavailable, "no roaming data folder");
  return *roaming;
}

Result<std::filesystem::path> FakeBackend::downloads_dir() {
  std::lock_guard l(mutex);
  if (!downloads) return make_error(ErrorKind::unavailable, "no downloads folder");
  return *downloads;
}

Result<std::string> FakeBackend::protect(std::string_view plain) {
  if (seal.load() != SealState::ready) return make_error(ErrorKind::unavailable, "keyring: cannot seal now");
  std::lock_guard lock(mutex);
  return sealed_marker + std::string(plain);
}

Result<std::string> FakeBackend::unprotect(std::string_view sealed) {
  if (seal.load() != SealState::ready) return make_error(ErrorKind::unavailable, "keyring: cannot unseal now");
  std::lock_guard lock(mutex);
  if (!sealed.starts_with(sealed_marker)) return make_error(ErrorKind::invalid_input, "sealed with another key");
  return std::string(sealed.substr(sealed_marker.size()));
}

void FakeBackend::run_on_ui(std::function<void()> fn) {
  if (on_ui_thread()) return fn();
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  {
    std::lock_guard l(queue_mutex_);
    queue_.push_back([&fn, done] {
      fn();
      done->set_value();
    });
  }
  queue_cv_.notify_all();
  f.wait();
}

void FakeBackend::drain() {
  std::unique_lock l(queue_mutex_);
  idle_cv_.wait(l, [this] { return queue_.empty() && busy_ == 0; });
}

std::shared_ptr<FakeWindow> FakeBackend::window(const std::string& label) {
  std::lock_guard l(mutex);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<FakeTray> FakeBackend::tray(const std::string& id) {
  std::lock_guard l(mutex);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

void FakeBackend::second_instance(std::vector<std::string> args, std::string cwd) {
  if (options.on_second_instance) options.on_second_instance(std::move(args), std::move(cwd));
}

void FakeBackend::note_violation(const std::string& what) {
  std::lock_guard l(mutex);
  violations.push_back(what);
}

}  // namespace ostrel::testing
