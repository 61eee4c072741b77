#include "win32.webview.h"

#include <cmath>
#include <memory>

#include "core/diag_log.h"
#include "win32.app_origin.h"
#include "win32.navigation_outcome.h"
#include "win32.strings.h"
#include "win32.webview2_loader.h"

namespace ostrel::platform::win32 {

std::string take_co_string(LPWSTR text) {
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

namespace {
// How long start() waits for the runtime to hand over a web view.
constexpr ULONGLONG start_timeout_ms = 60000;

std::string step_error(const char* step, HRESULT hr) { return std::string(step) + ": " + hresult_text(hr); }

EngineCookie engine_cookie(ICoreWebView2Cookie* cookie) {
  EngineCookie out;
  LPWSTR text = nullptr;
  if (SUCCEEDED(cookie->get_Name(&text))) out.name = take_co_string(text);
  if (SUCCEEDED(cookie->get_Value(&text))) out.value = take_co_string(text);
  if (SUCCEEDED(cookie->get_Domain(&text))) out.domain = take_co_string(text);
  if (SUCCEEDED(cookie->get_Path(&text))) out.path = take_co_string(text);
  BOOL flag = FALSE;
  BOOL session = TRUE;
  double expires = -1;
  if (SUCCEEDED(cookie->get_IsSession(&session)) && !session && SUCCEEDED(cookie->get_Expires(&expires)))
    out.expires = static_cast<std::int64_t>(std::floor(expires));
  if (SUCCEEDED(cookie->get_IsSecure(&flag))) out.secure = flag != FALSE;
  if (SUCCEEDED(cookie->get_IsHttpOnly(&flag))) out.http_only = flag != FALSE;
  COREWEBVIEW2_COOKIE_SAME_SITE_KIND kind;
  if (SUCCEEDED(cookie->get_SameSite(&kind))) {
    switch (kind) {
      case COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE: out.same_site = SameSite::none; break;
      case COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX: out.same_site = SameSite::lax; break;
      case COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT: out.same_site = SameSite::strict; break;
    }
  }
  return out;
}

COREWEBVIEW2_COOKIE_SAME_SITE_KIND same_site_kind(SameSite same_site) {
  switch (same_site) {
    case SameSite::strict: return COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT;
    case SameSite::none: return COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE;
    default: return COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
  }
}

// The failing step of putting one cookie into the manager, if any.
std::optional<CookieStepError> apply_cookie(ICoreWebView2CookieManager* manager, const CookieToSet& c) {
  ComPtr<ICoreWebView2Cookie> cookie;
  HRESULT hr = manager->CreateCookie(widen(c.name).c_str(), widen(c.value).c_str(), widen(c.domain).c_str(),
                                     widen(c.path).c_str(), &cookie);
  if (FAILED(hr)) return CookieStepError{"CreateCookie", hresult_text(hr)};
  if (FAILED(hr = cookie->put_Expires(c.expires))) return CookieStepError{"SetExpires", hresult_text(hr)};
  if (FAILED(hr = cookie->put_IsHttpOnly(c.http_only))) return CookieStepError{"SetIsHttpOnly", hresult_text(hr)};
  if (FAILED(hr = cookie->put_IsSecure(c.secure))) return CookieStepError{"SetIsSecure", hresult_text(hr)};
  if (FAILED(hr = cookie->put_SameSite(same_site_kind(c.same_site))))
    return CookieStepError{"SetSameSite", hresult_text(hr)};
  if (FAILED(hr = manager->AddOrUpdateCookie(cookie.Get())))
    return CookieStepError{"AddOrUpdateCookie", hresult_text(hr)};
  return std::nullopt;
}
}  // namespace

WebViewHost::WebViewHost(WindowOptions options) : options_(std::move(options)) {}

// One attempt's state, shared with its callbacks: a callback that comes
// after start() stopped waiting for it finds `abandoned` and touches nothing.
struct WebViewHost::Attempt {
  bool done = false;
  bool abandoned = false;
  bool retry = false;  // a failure the runtime may get over with a new environment
  Status result;
  std::function<void(const Status&, bool may_retry)> on_done;  // when nobody pumps for it
  void finish(Status status, bool may_retry = false) {
    if (done) return;
    result = std::move(status);
    retry = may_retry && !result;
    done = true;
    if (on_done) on_done(result, retry);
  }
};

namespace {

// Why the runtime gave up on a download, in the words the user gets.
DownloadOutcome download_outcome(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE: return DownloadOutcome::no_room;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR: return DownloadOutcome::not_writable;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED: return DownloadOutcome::blocked;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH: return DownloadOutcome::network_failed;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT: return DownloadOutcome::server_failed;
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN: return DownloadOutcome::cancelled;
    default: return DownloadOutcome::failed;
  }
}
// A controller creation that failed for another reason than a second copy
// with other options is tried again with a new environment, as the runtime's
// documentation asks: right after an update or a quit, the old runtime
// processes may still be ending. Bounded, with a growing pause.
constexpr int creation_attempts = 3;
constexpr ULONGLONG retry_pause_ms = 1000;

// Posted to the parent window when the browser process ended: the web view
// is made anew from the event loop, never inside the runtime's event.
constexpr UINT wm_recreate_webview = WM_APP + 50;
constexpr UINT_PTR recreate_timer = 0x0573;

bool worth_retrying(HRESULT hr) {
  return hr != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && hr != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// The runtime answers through this thread's message queue: pumps it until
// `done` holds or `deadline` passes. False when the event loop was ended.
bool pump_messages(const std::function<bool()>& done, ULONGLONG deadline) {
  while (!done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the event loop
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) break;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) break;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
  return true;
}
}  // namespace

Status WebViewHost::start(HWND parent) {
  parent_ = parent;
  std::error_code ec;
  std::filesystem::create_directories(options_.data_directory, ec);  // the runtime reports what matters
  for (int attempt = 1;; ++attempt) {
    auto current = std::make_shared<Attempt>();
    auto started = start_attempt(parent, current);
    if (!started) return started;
    bool running = pump_messages([current] { return current->done; }, GetTickCount64() + start_timeout_ms);
    if (!current->done) current->abandoned = true;
    if (!running) return make_error(ErrorKind::unavailable, "WebView2: event loop ended while starting");
    if (!current->done)
      return make_error(ErrorKind::timed_out,
                        "the WebView2 Runtime did not answer within 60 seconds; start the program again");
    if (current->result || !current->retry || attempt >= creation_attempts || !IsWindow(parent)) return current->result;
    log_line("[webview] " + current->result.message() + "; trying again with a new environment (attempt " +
             std::to_string(attempt + 1) + " of " + std::to_string(creation_attempts) + ")");
    controller_.Reset();
    webview_.Reset();
    environment_.Reset();
    // A pause for the old runtime processes to end, the window answering meanwhile.
    if (!pump_messages([] { return false; }, GetTickCount64() + retry_pause_ms * attempt))
      return make_error(ErrorKind::unavailable, "WebView2: event loop ended while starting");
  }
}

Status WebViewHost::start_attempt(HWND parent, const std::shared_ptr<Attempt>& attempt) {
  auto on_environment = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this, parent, attempt](HRESULT hr, ICoreWebView2Environment* environment) -> HRESULT {
        if (attempt->abandoned || attempt->done) return S_OK;  // start() gave up; `this` may be gone
        if (FAILED(hr) || !environment) {
          HRESULT cause = FAILED(hr) ? hr : E_FAIL;
          attempt->finish(make_error(ErrorKind::platform, "WebView2 environment: " + hresult_text(cause)),
                          worth_retrying(cause));
          return S_OK;
        }
        environment_ = environment;
        auto controller_done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [this, parent, attempt](HRESULT hr2, ICoreWebView2Controller* controller) -> HRESULT {
              if (attempt->abandoned || attempt->done) return S_OK;
              if (FAILED(hr2) || !controller) {
                HRESULT cause = FAILED(hr2) ? hr2 : E_FAIL;
                attempt->finish(make_error(ErrorKind::platform, "WebView2 controller: " + hresult_text(cause)),
                                worth_retrying(cause));
                return S_OK;
              }
              auto prepared = on_controller(controller, parent);
              if (!prepared) {
                attempt->finish(prepared);
                return S_OK;
              }
              // A page script acts only once the runtime has confirmed it:
              // the first page loads after every confirmation.
              script_gate_->arm([this, attempt](const Status& scripts) {
                if (attempt->abandoned || attempt->done) return;
                if (!scripts || options_.start_page_html.empty()) return attempt->finish(scripts);
                attempt->finish(
                    serve_start_page(webview_.Get(), environment_.Get(), options_.start_page_html, options_.app_pages));
              });
              return S_OK;
            });
        HRESULT created = environment->CreateCoreWebView2Controller(parent, controller_done.Get());
        if (FAILED(created))
          attempt->finish(make_error(ErrorKind::platform, "WebView2 controller: " + hresult_text(created)),
                          worth_retrying(created));
        return S_OK;
      });
  return create_webview2_environment(options_.data_directory.wstring(), on_environment.Get());
}

bool WebViewHost::handle_message(UINT msg, WPARAM wp, LPARAM) {
  if (msg == wm_recreate_webview) {
    begin_recreate();
    return true;
  }
  if (msg == WM_TIMER && wp == recreate_timer) {
    KillTimer(parent_, recreate_timer);
    attempt_recreate();
    return true;
  }
  return false;
}

void WebViewHost::release_webview() {
  find_.detach(false);
  controller_.Reset();
  webview_.Reset();
  environment_.Reset();
}

void WebViewHost::begin_recreate() {
  if (recreating_ || !parent_ || !IsWindow(parent_)) return;
  log_line("[webview] the browser process ended; making the web view anew");
  // The runtime closed them: every call would fail, and their handlers are gone.
  release_webview();
  recreate_attempt_ = 0;
  attempt_recreate();
}

void WebViewHost::attempt_recreate() {
  ++recreate_attempt_;
  auto attempt = std::make_shared<Attempt>();
  attempt->on_done = [this](const Status& result, bool may_retry) { recreated(result, may_retry); };
  recreating_ = attempt;
  auto started = start_attempt(parent_, attempt);
  if (!started) attempt->finish(started, true);
}

void WebViewHost::recreated(const Status& result, bool may_retry) {
  recreating_.reset();
  if (!result) {
    release_webview();
    if (may_retry && recreate_attempt_ < creation_attempts && IsWindow(parent_)) {
      log_line("[webview] " + result.message() + "; trying again with a new environment");
      recreating_ = std::make_shared<Attempt>();  // holds off a second start until the timer fires
      recreating_->abandoned = true;
      SetTimer(parent_, recreate_timer, static_cast<UINT>(retry_pause_ms * recreate_attempt_), nullptr);
      return;
    }
    log_line("[webview] the web view could not be made anew: " + result.message() +
             "; quit and start the program again");
    return;
  }
  log_line("[webview] the web view was made anew");
  if (zoom_ != 1.0) log_failure(set_zoom(zoom_), "[webview] zoom after the browser process ended");
  if (background_) log_failure(set_background(*background_), "[webview] background after the browser process ended");
  if (options_.on_web_view_recreated) options_.on_web_view_recreated();
}

Status WebViewHost::on_controller(ICoreWebView2Controller* controller, HWND parent) {
  controller_ = controller;
  HRESULT hr = controller_->get_CoreWebView2(&webview_);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("CoreWebView2", hr));
  RECT bounds = bounds_;
  if (IsRectEmpty(&bounds)) GetClientRect(parent, &bounds);
  controller_->put_Bounds(bounds);
  apply_visibility();

  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(hr = webview_->get_Settings(&settings)))
    return make_error(ErrorKind::platform, step_error("Settings", hr));
  if (!options_.user_agent.empty()) {
    ComPtr<ICoreWebView2Settings2> settings2;
    if (FAILED(hr = settings->QueryInterface(IID_ICoreWebView2Settings2, &settings2)))
      return make_error(ErrorKind::platform, step_error("ICoreWebView2Settings2", hr));
    if (FAILED(hr = settings2->put_UserAgent(widen(options_.user_agent).c_str())))
      return make_error(ErrorKind::platform, step_error("UserAgent", hr));
  }
  // The page's `app-region: drag` areas move the frameless window, with snap
  // and double-click maximise. Older runtimes lack it; the window then only
  // moves through the keyboard and the system menu.
  ComPtr<ICoreWebView2Settings9> settings9;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings9, &settings9)))
    settings9->put_IsNonClientRegionSupportEnabled(TRUE);

  // Every script is added for every frame: the runtime has no top-level-only
  // form, and the top-level scripts guard themselves against sub-frames.
  script_gate_ = std::make_shared<ScriptGate>();
  for (const auto& script : options_.scripts)
    if (auto added = add_script(widen(script.source)); !added) return added;
  if (auto installed = install_handlers(); !installed) return installed;
  if (auto chrome = install_chrome_messages(); !chrome) return chrome;
  if (auto mail = install_mail_features(); !mail) return mail;
  if (auto keys = install_shortcuts(settings.Get()); !keys) return keys;
  return ok();
}

void WebViewHost::ScriptGate::arm(std::function<void(const Status&)> next) {
  then = std::move(next);
  fire();
}

void WebViewHost::ScriptGate::fire() {
  if (left > 0 || !then) return;
  auto next = std::move(then);
  then = nullptr;
  next(failure);
}

Status WebViewHost::add_script(const std::wstring& source) {
  auto gate = script_gate_;
  ++gate->left;
  HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(
      source.c_str(),
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([gate](HRESULT result,
                                                                                                LPCWSTR) -> HRESULT {
        if (FAILED(result) && gate->failure)
          gate->failure = make_error(ErrorKind::platform, step_error("AddScriptToExecuteOnDocumentCreated", result));
        --gate->left;
        gate->fire();
        return S_OK;
      }).Get());
  if (FAILED(hr)) {
    --gate->left;
    return make_error(ErrorKind::platform, step_error("AddScriptToExecuteOnDocumentCreated", hr));
  }
  return ok();
}

Status WebViewHost::install_handlers() {
  EventRegistrationToken token;
  HRESULT hr = webview_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Uri(&uri))) return S_OK;
            std::string url = take_co_string(uri);
            if (options_.on_navigation && options_.on_navigation(url) == NavigationDecision::cancel) {
              args->put_Cancel(TRUE);
              return S_OK;
            }
            started_url_ = url;
            if (options_.on_page_load) options_.on_page_load(url, PageLoadKind::started);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("NavigationStarting", hr));

  hr = webview_->add_NavigationCompleted(
      make_handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler>(
          [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            auto outcome = navigation_outcome(args);
            if (outcome.replaced) return S_OK;
            LPWSTR uri = nullptr;
            std::string url = SUCCEEDED(sender->get_Source(&uri)) ? take_co_string(uri) : started_url_;
            if (outcome.failed && options_.on_load_failed) {
              // The runtime's own error page is up: the handler puts ours in its place.
              options_.on_load_failed(
                  LoadFailure{started_url_, *outcome.failed, "web error status " + std::to_string(outcome.web_error)});
              return S_OK;
            }
            if (outcome.http_status > 0 && options_.on_main_response)
              options_.on_main_response(url, outcome.http_status);
            if (options_.on_page_load) options_.on_page_load(url, PageLoadKind::finished);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("NavigationCompleted", hr));

  hr = webview_->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            // The runtime has closed the web view: it is made anew in the same window.
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
              if (!PostMessageW(parent_, wm_recreate_webview, 0, 0))
                log_line("[webview] the browser process ended, and the web view cannot be made anew: " +
                         last_error_text());
              return S_OK;
            }
            // Only the page's own process is replaced by reloading; the rest is the runtime's.
            if (options_.on_content_process_gone && kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
              options_.on_content_process_gone("crashed");
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("ProcessFailed", hr));

  hr = webview_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Handled without a new web view: no second window ever opens.
            args->put_Handled(TRUE);
            LPWSTR uri = nullptr;
            if (options_.on_new_window && SUCCEEDED(args->get_Uri(&uri))) options_.on_new_window(take_co_string(uri));
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("NewWindowRequested", hr));

  ComPtr<ICoreWebView2_4> webview4;
  if (FAILED(hr = webview_->QueryInterface(IID_ICoreWebView2_4, &webview4)))
    return make_error(ErrorKind::platform, step_error("ICoreWebView2_4", hr));
  hr = webview4->add_DownloadStarting(
      make_handler<ICoreWebView2DownloadStartingEventHandler, IID_ICoreWebView2DownloadStartingEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2DownloadOperation> operation;
            if (FAILED(args->get_DownloadOperation(&operation))) return S_OK;
            LPWSTR text = nullptr;
            std::string url = SUCCEEDED(operation->get_Uri(&text)) ? take_co_string(text) : std::string();
            std::filesystem::path proposed;
            if (SUCCEEDED(args->get_ResultFilePath(&text))) {
              proposed = std::filesystem::path(text ? text : L"");
              CoTaskMemFree(text);
            }
            if (options_.on_download_requested) {
              auto target = options_.on_download_requested(url, proposed);
              args->put_ResultFilePath(target.wstring().c_str());
            }
            args->put_Handled(TRUE);  // no download bubble: the notification tells
            EventRegistrationToken state_token;
            auto finished = options_.on_download_finished;
            operation->add_StateChanged(
                make_handler<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler>(
                    [finished, url](ICoreWebView2DownloadOperation* op, IUnknown*) -> HRESULT {
                      COREWEBVIEW2_DOWNLOAD_STATE state;
                      if (FAILED(op->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
                        return S_OK;
                      std::optional<std::filesystem::path> path;
                      LPWSTR file = nullptr;
                      if (SUCCEEDED(op->get_ResultFilePath(&file)) && file) {
                        if (*file) path = std::filesystem::path(file);
                        CoTaskMemFree(file);
                      }
                      auto outcome = DownloadOutcome::completed;
                      if (state != COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
                        outcome = SUCCEEDED(op->get_InterruptReason(&reason)) ? download_outcome(reason)
                                                                              : DownloadOutcome::failed;
                      }
                      if (finished) finished(url, path, outcome);
                      return S_OK;
                    })
                    .Get(),
                &state_token);
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("DownloadStarting", hr));
  return ok();
}

void WebViewHost::close() {
  if (recreating_) recreating_->abandoned = true;
  recreating_.reset();
  if (parent_) KillTimer(parent_, recreate_timer);
  find_.detach(true);
  find_.report_to(nullptr);
  if (controller_) controller_->Close();
  controller_.Reset();
  webview_.Reset();
  environment_.Reset();
}

void WebViewHost::resize(const RECT& bounds) {
  bounds_ = bounds;
  if (controller_) controller_->put_Bounds(bounds);
}

void WebViewHost::set_visible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  apply_visibility();
}

void WebViewHost::apply_visibility() {
  if (!controller_) return;
  HRESULT hr = controller_->put_IsVisible(visible_ ? TRUE : FALSE);
  if (FAILED(hr)) log_line("[webview] " + step_error("IsVisible", hr));
  // Older runtimes lack the memory target: hidden, they only stop rendering.
  ComPtr<ICoreWebView2_19> webview19;
  if (!webview_ || FAILED(webview_->QueryInterface(IID_ICoreWebView2_19, &webview19))) return;
  hr = webview19->put_MemoryUsageTargetLevel(visible_ ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL
                                                      : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  if (FAILED(hr)) log_line("[webview] " + step_error("MemoryUsageTargetLevel", hr));
}

void WebViewHost::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebViewHost::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

Status WebViewHost::set_background(Rgba color) {
  background_ = color;
  if (!controller_) return make_error(ErrorKind::unavailable, "no web view");
  ComPtr<ICoreWebView2Controller2> controller2;
  HRESULT hr = controller_->QueryInterface(IID_ICoreWebView2Controller2, &controller2);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("ICoreWebView2Controller2", hr));
  // The runtime accepts only opaque or fully transparent backgrounds.
  COREWEBVIEW2_COLOR value{static_cast<BYTE>(color.a == 0 ? 0 : 255), color.r, color.g, color.b};
  if (FAILED(hr = controller2->put_DefaultBackgroundColor(value)))
    return make_error(ErrorKind::platform, step_error("DefaultBackgroundColor", hr));
  return ok();
}

Status WebViewHost::navigate(const std::string& url) {
  if (!webview_) return make_error(ErrorKind::unavailable, "no web view");
  HRESULT hr = webview_->Navigate(widen(url).c_str());
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("Navigate", hr));
  return ok();
}

Status WebViewHost::eval(const std::string& script) {
  if (!webview_) return make_error(ErrorKind::unavailable, "no web view");
  HRESULT hr = webview_->ExecuteScript(widen(script).c_str(), nullptr);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("ExecuteScript", hr));
  return ok();
}

Result<ComPtr<ICoreWebView2CookieManager>> WebViewHost::cookie_manager() {
  if (!controller_) return make_error(ErrorKind::unavailable, "CoreWebView2: no web view");
  ComPtr<ICoreWebView2> core;
  HRESULT hr = controller_->get_CoreWebView2(&core);
  if (FAILED(hr) || !core)
    return make_error(ErrorKind::platform, step_error("CoreWebView2", FAILED(hr) ? hr : E_POINTER));
  ComPtr<ICoreWebView2_2> core2;
  if (FAILED(hr = core->QueryInterface(IID_ICoreWebView2_2, &core2)))
    return make_error(ErrorKind::platform, step_error("ICoreWebView2_2", hr));
  ComPtr<ICoreWebView2CookieManager> manager;
  if (FAILED(hr = core2->get_CookieManager(&manager)) || !manager)
    return make_error(ErrorKind::platform, step_error("CookieManager", FAILED(hr) ? hr : E_POINTER));
  return manager;
}

void WebViewHost::get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) {
  auto manager = cookie_manager();
  if (!manager) return done(manager.error());
  // An empty URI lists every cookie of the profile.
  auto shared_done = std::make_shared<std::function<void(Result<std::vector<EngineCookie>>)>>(done);
  HRESULT hr = (*manager)->GetCookies(
      L"", make_handler<ICoreWebView2GetCookiesCompletedHandler, IID_ICoreWebView2GetCookiesCompletedHandler>(
               [shared_done](HRESULT result, ICoreWebView2CookieList* list) -> HRESULT {
                 if (FAILED(result) || !list) {
                   (*shared_done)(
                       make_error(ErrorKind::platform, step_error("GetCookies", FAILED(result) ? result : E_POINTER)));
                   return S_OK;
                 }
                 UINT count = 0;
                 list->get_Count(&count);
                 std::vector<EngineCookie> cookies;
                 for (UINT i = 0; i < count; ++i) {
                   ComPtr<ICoreWebView2Cookie> cookie;
                   if (SUCCEEDED(list->GetValueAtIndex(i, &cookie)) && cookie)
                     cookies.push_back(engine_cookie(cookie.Get()));
                 }
                 (*shared_done)(std::move(cookies));
                 return S_OK;
               })
               .Get());
  if (FAILED(hr)) (*shared_done)(make_error(ErrorKind::platform, step_error("GetCookies", hr)));
}

namespace {
std::string_view without_leading_dot(std::string_view domain) {
  while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  return domain;
}

// A saved cookie as the profile must hold it: a "__Host-" cookie only
// host-only (no Domain attribute, the profile rejects it otherwise).
CookieToSet as_profile_keeps_it(CookieToSet cookie) {
  if (cookie.name.rfind("__Host-", 0) == 0) cookie.domain = std::string(without_leading_dot(cookie.domain));
  return cookie;
}

// The profile already has this cookie for the same host and path, as a
// host-only or a domain cookie ("mail.example" and ".mail.example" are two
// cookies to it).
bool profile_has(const std::vector<EngineCookie>& profile, const CookieToSet& cookie) {
  auto host = without_leading_dot(cookie.domain);
  for (const auto& held : profile) {
    if (held.name != cookie.name || held.path.value_or("/") != cookie.path || !held.domain) continue;
    if (without_leading_dot(*held.domain) == host) return true;
  }
  return false;
}
}  // namespace

void WebViewHost::set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) {
  auto manager = cookie_manager();
  if (!manager) return done(manager.error());
  // The profile keeps its persistent cookies itself, and what it holds is
  // at least as new as the saved file: a saved cookie it already has is
  // left as it is, so a restore never adds a second copy under the other
  // domain form nor brings back an older value. The rest is added.
  auto shared = std::make_shared<std::pair<std::vector<CookieToSet>, std::function<void(CookieSetOutcome)>>>(
      std::move(cookies), std::move(done));
  ComPtr<ICoreWebView2CookieManager> keep = *manager;
  get_cookies([shared, keep](Result<std::vector<EngineCookie>> profile) {
    auto& [wanted, finish] = *shared;
    std::vector<EngineCookie> held = profile ? std::move(*profile) : std::vector<EngineCookie>();
    std::vector<std::optional<CookieStepError>> outcome;
    outcome.reserve(wanted.size());
    for (const auto& cookie : wanted) {
      auto restored = as_profile_keeps_it(cookie);
      outcome.push_back(profile_has(held, restored) ? std::nullopt : apply_cookie(keep.Get(), restored));
    }
    finish(std::move(outcome));
  });
}

void WebViewHost::delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) {
  auto manager = cookie_manager();
  if (!manager) return done(manager.error());
  HRESULT hr = (*manager)->DeleteCookiesWithDomainAndPath(
      widen(cookie.name).c_str(), widen(cookie.domain.value_or("")).c_str(), widen(cookie.path.value_or("")).c_str());
  if (FAILED(hr)) return done(make_error(ErrorKind::platform, step_error("DeleteCookie", hr)));
  done(ok());
}

void WebViewHost::clear_browsing_data(std::function<void(Status)> done) {
  if (!webview_) return done(make_error(ErrorKind::unavailable, "no web view"));
  ComPtr<ICoreWebView2_13> core13;
  HRESULT hr = webview_->QueryInterface(IID_ICoreWebView2_13, &core13);
  if (FAILED(hr)) return done(make_error(ErrorKind::platform, step_error("ICoreWebView2_13", hr)));
  ComPtr<ICoreWebView2Profile> profile;
  if (FAILED(hr = core13->get_Profile(&profile)))
    return done(make_error(ErrorKind::platform, step_error("Profile", hr)));
  ComPtr<ICoreWebView2Profile2> profile2;
  if (FAILED(hr = profile->QueryInterface(IID_ICoreWebView2Profile2, &profile2)))
    return done(make_error(ErrorKind::platform, step_error("ICoreWebView2Profile2", hr)));
  auto shared_done = std::make_shared<std::function<void(Status)>>(std::move(done));
  hr = profile2->ClearBrowsingDataAll(
      make_handler<ICoreWebView2ClearBrowsingDataCompletedHandler,
                   IID_ICoreWebView2ClearBrowsingDataCompletedHandler>([shared_done](HRESULT result) -> HRESULT {
        (*shared_done)(FAILED(result) ? Status(make_error(ErrorKind::platform, step_error("ClearBrowsingData", result)))
                                      : ok());
        return S_OK;
      }).Get());
  if (FAILED(hr)) (*shared_done)(make_error(ErrorKind::platform, step_error("ClearBrowsingData", hr)));
}

}  // namespace ostrel::platform::win32
