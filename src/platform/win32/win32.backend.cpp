#include "win32.backend.h"

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "ostrel/build_config.h"
#include "core/diag_log.h"
#include "platform/native_backend.h"
#include "core/program_path.h"
#include "win32.autostart.h"
#include "win32.dpapi.h"
#include "win32.folders.h"
#include "win32.single_instance.h"
#include "win32.strings.h"
#include "win32.tray.h"
#include "win32.window.h"

// The entry point platform/native_backend.h declares.
std::unique_ptr<ostrel::platform::Backend> ostrel::platform::make_native_backend() {
  return std::make_unique<win32::Win32Backend>();
}

namespace ostrel::platform::win32 {

namespace {
constexpr UINT wm_run_tasks = WM_APP + 1;

}  // namespace

Win32Backend::Win32Backend() = default;

Win32Backend::~Win32Backend() {
  if (message_window_) DestroyWindow(message_window_);
  if (instance_mutex_) CloseHandle(instance_mutex_);
  if (com_initialized_) CoUninitialize();
}

std::wstring Win32Backend::autostart_value_name() { return widen(build_config::product_name); }

Result<bool> Win32Backend::init(App& app, const BackendOptions& options) {
  app_ = &app;
  options_ = options;
  ui_thread_ = GetCurrentThreadId();

  // WebView2 and the shell need a single-threaded apartment on the UI thread.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "CoInitializeEx: " + hresult_text(hr));
  com_initialized_ = true;

  // The shell knows the program by this identity before any window shows:
  // the taskbar groups its windows under it and keeps a pinned copy, and
  // notifications carry its name. The installer's shortcut has the same.
  if (!options_.app_identifier.empty()) {
    hr = SetCurrentProcessExplicitAppUserModelID(widen(options_.app_identifier).c_str());
    if (FAILED(hr)) log_line("[ostrel] AppUserModelID: " + hresult_text(hr));
  }

  if (options_.on_second_instance) {
    auto mutex = acquire_instance_mutex(options_.app_identifier);
    if (!mutex) return mutex.error();
    if (!*mutex) {
      std::error_code ec;
      HandOver hand_over{options_.args, narrow(std::filesystem::current_path(ec).wstring())};
      auto sent = hand_over_to_running_instance(options_.app_identifier, hand_over);
      if (!sent) return make_error(sent.kind(), "single instance: " + sent.message());
      return false;
    }
    instance_mutex_ = *mutex;
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Win32Backend::message_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = instance_window_class;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return make_error(ErrorKind::platform, "RegisterClassExW: " + last_error_text());
  // Titled with the identifier only when it is the hand-over target.
  auto title = options_.on_second_instance ? widen(options_.app_identifier) : std::wstring();
  message_window_ = CreateWindowExW(0, instance_window_class, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    wc.hInstance, this);
  if (!message_window_) return make_error(ErrorKind::platform, "CreateWindowExW: " + last_error_text());
  {
    std::lock_guard lock(queue_mutex_);
    closed_ = false;
  }
  return true;
}

LRESULT CALLBACK Win32Backend::message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg == wm_run_tasks) {
    self->run_posted_tasks();
    return 0;
  }
  if (self && msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    if (!data || data->dwData != hand_over_tag || !self->options_.on_second_instance) return FALSE;
    self->receive_hand_over(*data);
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void Win32Backend::receive_hand_over(const COPYDATASTRUCT& data) {
  auto hand_over =
      decode_hand_over(std::string_view(static_cast<const char*>(data.lpData), data.lpData ? data.cbData : 0));
  if (!hand_over) return;
  // The sender waits inside SendMessage: answer first, act afterwards.
  auto callback = options_.on_second_instance;
  auto posted =
      post([callback, h = std::move(*hand_over)]() mutable { callback(std::move(h.args), std::move(h.cwd)); });
  log_failure(posted, "[ostrel] take over a second launch");
}

void Win32Backend::run_posted_tasks() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void Win32Backend::watch_network() {
  auto watch =
      NetworkWatch::start([this](std::function<void()> task) { return post(std::move(task)); },
                          [this](NLM_CONNECTIVITY connectivity) {
                            log_line(std::string("[network] connectivity: ") + connectivity_words(connectivity));
                            app_->network_changed();
                          });
  if (!watch) {
    log_line("[network] no word of network changes: " + watch.message());
    return;
  }
  network_watch_ = std::move(*watch);
  log_line(std::string("[network] watching the network list; connectivity: ") +
           connectivity_words(network_watch_->connectivity()));
}

bool Win32Backend::network_available() {
  return !network_watch_ || network_watch_->connectivity() != NLM_CONNECTIVITY_DISCONNECTED;
}

int Win32Backend::run() {
  watch_network();
  MSG msg;
  int code = 0;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(msg.wParam);
      break;
    }
    if (got == -1) {
      code = 1;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // A balloon still shown and a window still open (an exit at the session's
  // end, say) go here, on their thread: what the page's notification holds
  // is told and let go, the web view is closed, and everything the runtime
  // handed out is released before the process ends.
  for (auto& weak : trays_)
    if (auto tray = weak.lock()) tray->dismiss_balloon();
  for (auto& weak : windows_)
    if (auto window = weak.lock()) (void)window->destroy();  // an error only says it was gone already
  // Before the apartment goes: no word of the network after the loop.
  network_watch_.reset();
  std::lock_guard lock(queue_mutex_);
  closed_ = true;
  queue_.clear();
  return code;
}

void Win32Backend::quit(int code) { PostQuitMessage(code); }

Status Win32Backend::post(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  if (closed_) return make_error(ErrorKind::unavailable, "event loop is not running");
  queue_.push_back(std::move(task));
  if (!PostMessageW(message_window_, wm_run_tasks, 0, 0)) {
    queue_.pop_back();
    return make_error(ErrorKind::platform, "PostMessageW: " + last_error_text());
  }
  return ok();
}

bool Win32Backend::on_ui_thread() const { return GetCurrentThreadId() == ui_thread_; }

Result<std::shared_ptr<Window>> Win32Backend::create_window(const WindowOptions& options) {
  auto window = Win32Window::create(*app_, options);
  if (!window) return window.error();
  windows_.push_back(*window);
  return std::shared_ptr<Window>(*window);
}

Result<std::shared_ptr<Tray>> Win32Backend::create_tray(const TrayOptions& options) {
  auto tray = Win32Tray::create(options);
  if (!tray) return tray.error();
  trays_.push_back(*tray);
  return std::shared_ptr<Tray>(*tray);
}

Status Win32Backend::notify(const std::string& title, const std::string& body) {
  return show_notification(title, body, {});
}

Status Win32Backend::show_notification(const std::string& title, const std::string& body,
                                       std::function<void(bool)> on_end) {
  // The tray icon's balloon, which current Windows shows as a toast.
  for (auto& weak : trays_)
    if (auto tray = weak.lock()) return tray->show_balloon(title, body, std::move(on_end));
  return make_error(ErrorKind::unavailable, "no tray icon to notify from");
}

Status Win32Backend::set_unread_count(std::int64_t count) {
  Status result = ok();
  for (auto& weak : windows_)
    if (auto window = weak.lock())
      if (auto set = window->set_unread_count(count); !set) result = set;
  return result;
}

Status Win32Backend::open_with_default_handler(const std::string& url) {
  auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return make_error(ErrorKind::platform, "ShellExecuteW: error " + std::to_string(result));
  return ok();
}

Status Win32Backend::set_launch_at_login(bool enabled, const std::vector<std::string>& args) {
  auto program = current_executable();
  if (!program) return program.error();
  return set_autostart(autostart_value_name(), enabled, autostart_command(program->wstring(), args));
}

Result<bool> Win32Backend::launch_at_login_enabled() { return autostart_enabled(autostart_value_name()); }

Status Win32Backend::message_box(const std::string& title, const std::string& body) {
  // No owner window: the box stands on its own, like the update dialogs ask.
  if (!MessageBoxW(nullptr, widen(body).c_str(), widen(title).c_str(), MB_OK | MB_ICONINFORMATION))
    return make_error(ErrorKind::platform, "MessageBoxW: " + last_error_text());
  return ok();
}

void Win32Backend::report_startup_failure(const std::string& title, const std::string& text) {
  // No window of the program is shown yet: the box comes to the front by itself.
  MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

Result<std::filesystem::path> Win32Backend::roaming_data_dir() { return roaming_app_data_folder(); }
Result<std::filesystem::path> Win32Backend::downloads_dir() { return downloads_folder(); }
Result<std::string> Win32Backend::protect(std::string_view plain) { return dpapi_protect(plain); }
Result<std::string> Win32Backend::unprotect(std::string_view sealed) { return dpapi_unprotect(sealed); }

}  // namespace ostrel::platform::win32
