#include "app.h"

#include <cstdlib>

#include "core/diag_log.h"

namespace ostrel::platform {

// --- AppBuilder ----------------------------------------------------------------

AppBuilder& AppBuilder::args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}
AppBuilder& AppBuilder::identifier(std::string id) {
  identifier_ = std::move(id);
  return *this;
}
AppBuilder& AppBuilder::default_icon(Icon icon) {
  icon_ = std::move(icon);
  return *this;
}
AppBuilder& AppBuilder::opener() {
  opener_ = true;
  return *this;
}
AppBuilder& AppBuilder::single_instance(std::function<void(App&, std::vector<std::string>, std::string)> cb) {
  single_instance_ = std::move(cb);
  return *this;
}
AppBuilder& AppBuilder::autostart(std::vector<std::string> launch_args) {
  autostart_args_ = std::move(launch_args);
  return *this;
}
AppBuilder& AppBuilder::notifications() {
  notifications_ = true;
  return *this;
}
AppBuilder& AppBuilder::page_load_hook(AppPageLoadHook hook) {
  page_load_hook_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::window_event_hook(WindowEventHook hook) {
  window_event_hooks_.push_back(std::move(hook));
  return *this;
}
AppBuilder& AppBuilder::test_trust_cert(std::string pem_path) {
  trust_cert_ = std::move(pem_path);
  return *this;
}

AppBuilder& AppBuilder::on_startup_failure(std::function<void(Backend&, const std::string& cause)> hook) {
  startup_failure_ = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(std::unique_ptr<Backend> backend) {
  if (!backend) return make_error(ErrorKind::unavailable, "no platform backend");
  std::unique_ptr<App> app(new App(*this, std::move(backend)));
  BackendOptions options;
  options.app_identifier = identifier_;
  options.args = args_;
  options.test_trust_cert = trust_cert_;
  if (single_instance_) {
    App* raw = app.get();
    auto cb = single_instance_;
    options.on_second_instance = [raw, cb](std::vector<std::string> a, std::string cwd) {
      cb(*raw, std::move(a), std::move(cwd));
    };
  }
  auto failed = [&](const Error& error) -> Result<std::unique_ptr<App>> {
    if (startup_failure_) startup_failure_(*app->backend_, error.message);
    return error;
  };
  auto primary = app->backend_->init(*app, options);
  if (!primary) return failed(primary.error());
  if (!*primary) return std::unique_ptr<App>();
  if (setup_) {
    auto status = app->call_on_ui([&] { return setup_(*app); }, std::chrono::hours(24));
    if (!status) return failed(status.error());
    if (!*status) return failed(status->error());
  }
  return app;
}

// --- App -----------------------------------------------------------------------

App::App(AppBuilder builder, std::unique_ptr<Backend> backend)
    : builder_(std::move(builder)), backend_(std::move(backend)), icon_(builder_.icon_) {}

App::~App() = default;

Status App::post(std::function<void()> task) { return backend_->post(std::move(task)); }

bool App::on_ui_thread() const { return backend_->on_ui_thread(); }

int App::run(RunEventHandler handler) {
  run_handler_ = std::move(handler);
  if (run_handler_) {
    auto posted = post([this] {
      RunEvent ready{RunEvent::Kind::ready};
      run_handler_(*this, ready);
    });
    log_failure(posted, "[ostrel] hand over the ready event");
  }
  int code = backend_->run();
  if (run_handler_) {
    RunEvent done{RunEvent::Kind::exit, code};
    run_handler_(*this, done);
  }
  return code;
}

void App::exit(int code) {
  if (!post([this, code] { handle_exit_request(code); })) {
    // The event loop is gone: nothing else can end the process.
    std::fflush(nullptr);
    std::_Exit(code);
  }
}

void App::request_exit(int code) { handle_exit_request(code); }

void App::handle_exit_request(int code) {
  RunEvent event{RunEvent::Kind::exit_requested, code};
  if (run_handler_) run_handler_(*this, event);
  if (event.exit_prevented) return;
  exit_under_way_ = true;
  backend_->quit(code);
}

Result<std::shared_ptr<Window>> App::create_window(WindowOptions options) {
  if (get_window(options.label))
    return make_error(ErrorKind::invalid_input, "a window labelled " + options.label + " already exists");
  // The application's page-load hook sees every page load besides the window's own handler.
  if (builder_.page_load_hook_) {
    auto own = std::move(options.on_page_load);
    auto hook = builder_.page_load_hook_;
    std::string label = options.label;
    options.on_page_load = [this, own, hook, label](const std::string& url, PageLoadKind kind) {
      if (own) own(url, kind);
      if (auto w = get_window(label)) hook(*this, *w, url, kind);
    };
  }
  auto window = backend_->create_window(options);
  if (!window) return window.error();
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(*window);
  return *window;
}

std::shared_ptr<Window> App::get_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::vector<std::shared_ptr<Window>> App::windows() const {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

void App::forget_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

Result<std::shared_ptr<Tray>> App::create_tray(TrayOptions options) {
  auto tray = backend_->create_tray(options);
  if (!tray) return tray.error();
  std::lock_guard lock(windows_mutex_);
  trays_.push_back(*tray);
  return *tray;
}

std::shared_ptr<Tray> App::tray_by_id(std::string_view id) const {
  std::lock_guard lock(windows_mutex_);
  for (auto& t : trays_)
    if (t->id() == id) return t;
  return nullptr;
}

void App::dispatch_window_event(Window& window, WindowEvent& event) {
  for (auto& hook : builder_.window_event_hooks_) hook(*this, window, event);
}

Status App::open_with_default_handler(const std::string& url) {
  if (!has_opener()) return make_error(ErrorKind::unavailable, "opener facility not registered");
  return backend_->open_with_default_handler(url);
}

Status App::set_launch_at_login(bool enabled) {
  if (!has_autostart()) return make_error(ErrorKind::unavailable, "autostart facility not registered");
  return backend_->set_launch_at_login(enabled, *builder_.autostart_args_);
}

Result<bool> App::launch_at_login_enabled() {
  if (!has_autostart()) return make_error(ErrorKind::unavailable, "autostart facility not registered");
  return backend_->launch_at_login_enabled();
}

Status App::notify(const std::string& title, const std::string& body) {
  if (!has_notifications()) return make_error(ErrorKind::unavailable, "notification facility not registered");
  return backend_->notify(title, body);
}

Status App::notify(const ActionNotification& note) {
  if (!has_notifications()) return make_error(ErrorKind::unavailable, "notification facility not registered");
  return backend_->notify_with_actions(note);
}

void App::show_in_folder(const std::filesystem::path& file, std::function<void(Status)> done) {
  if (!has_opener()) return done(make_error(ErrorKind::unavailable, "opener facility not registered"));
  backend_->show_in_folder(file, std::move(done));
}

Status App::open_path(const std::filesystem::path& path) {
  if (!has_opener()) return make_error(ErrorKind::unavailable, "opener facility not registered");
  return backend_->open_path(path);
}

Status App::message_box(const std::string& title, const std::string& body) {
  return backend_->message_box(title, body);
}

Result<std::filesystem::path> App::roaming_data_dir() { return backend_->roaming_data_dir(); }
Result<std::filesystem::path> App::downloads_dir() { return backend_->downloads_dir(); }
Result<std::string> App::protect(std::string_view plain) { return backend_->protect(plain); }
Result<std::string> App::unprotect(std::string_view sealed) { return backend_->unprotect(sealed); }
SealState App::seal_state() { return backend_->seal_state(); }

}  // namespace ostrel::platform
