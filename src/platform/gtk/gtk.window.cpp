#include "gtk.window.h"

#include <gdk/gdkx.h>
// Xlib names a macro Status; this file means ostrel::Status.
#undef Status
// And KeyPress, an X event type; here it is the platform layer's key record.
#undef KeyPress

#include <charconv>
#include <cmath>
#include <filesystem>

#include "gtk.drag_area.h"
#include "gtk.app_scheme.h"
#include "gtk.backend.h"
#include "gtk.chrome_world.h"
#include "gtk.cookies.h"
#include "gtk.engine_folders.h"
#include "gtk.engine_tuning.h"
#include "gtk.find_bar.h"
#include "gtk.pixbuf.h"
#include "gtk.resize.h"
#include "gtk.keys.h"
#include "gtk.spelling.h"
#include "gtk.util.h"
#include "gtk.web_notifications.h"
#include "ostrel/build_config.h"
#include "platform/start_page.h"
#include "core/startup_trace.h"
#include "platform/window_opacity.h"

namespace ostrel::platform::gtk {
namespace {

guint32 server_time(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
  return GDK_CURRENT_TIME;
}

std::string alpha_text(std::uint8_t alpha) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, alpha / 255.0);
  return ec == std::errc() ? std::string(buf, end) : "1";
}

// The engine's error in the portable terms. A resolver or connection error
// while the network monitor knows of no network is the system being offline.
LoadFailureKind failure_kind(const GError* error) {
  if (!error) return LoadFailureKind::other;
  if (error->domain == G_TLS_ERROR) return LoadFailureKind::certificate;
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::name_not_resolved;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      // The network process ends a request that got no answer as cancelled (a load we
      // replaced ourselves comes as WebKit's own cancel, handled before).
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CANCELLED: return LoadFailureKind::timed_out;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED: return LoadFailureKind::connection_failed;
      default: return LoadFailureKind::other;
    }
  }
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT))
    return LoadFailureKind::connection_failed;
  return LoadFailureKind::other;
}

// What an asynchronous engine call answers through. The answer is given even
// after the window is gone: the caller waits for it.
template <class F>
struct Pending {
  F done;
};

// The engine passes the value of every evaluation back to this process, even
// with no one to take it, and the first value makes it build a JavaScript
// context here: a few MiB and a teardown timer that wakes the loop ten seconds
// later, on every page load. A function cannot be passed back, so a script
// that ends with one keeps its value in the page; it runs as before. The line
// break ends a trailing line comment.
std::string script_without_result(const std::string& script) { return script + "\n;(function () {});"; }

}  // namespace

// --- construction ------------------------------------------------------------

GtkWebWindow::GtkWebWindow(GtkBackend& backend, WindowOptions options)
    : backend_(backend), options_(std::move(options)) {}

Result<std::shared_ptr<Window>> GtkWebWindow::create(GtkBackend& backend, const WindowOptions& options) {
  std::shared_ptr<GtkWebWindow> window(new GtkWebWindow(backend, options));
  auto built = window->build();
  if (!built) return built.error();
  return std::shared_ptr<Window>(window);
}

Status GtkWebWindow::build() {
  const std::string dir = options_.data_directory.string();
  EngineTuning tuning = backend_.engine_tuning();
  if (dir.empty()) {
    data_manager_ = webkit_website_data_manager_new_ephemeral();
  } else {
    // No persistent cookie storage: the engine keeps cookies in memory only,
    // and the application's own cookie file is the one place a session lives.
    // Its cache keeps responses with their Set-Cookie headers, so it never
    // shares a folder on disk with the data.
    const std::string& identifier = backend_.options().app_identifier;
    const std::string cache =
        engine_cache_folder(tuning, identifier.empty() ? std::string(build_config::app_identifier) : identifier)
            .string();
    remove_cache_from_data_folder(options_.data_directory);
    data_manager_ = webkit_website_data_manager_new("base-data-directory", dir.c_str(), "base-cache-directory",
                                                    cache.c_str(), nullptr);
  }
  if (!data_manager_) return make_error(ErrorKind::platform, "web view: no website data manager");
  context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
  g_signal_connect(webkit_website_data_manager_get_cookie_manager(data_manager_), "changed",
                   G_CALLBACK(on_cookies_changed), this);
  download_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
  apply_spell_checking(context_, options_.spell_checking_languages);
  if (!options_.start_page_html.empty()) serve_app_scheme(context_, options_.start_page_html, options_.app_pages);
  trust_test_certificate();

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  for (auto& s : options_.scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        s.source.c_str(), s.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
  }
  if (options_.on_chrome_press && !options_.chrome_press_script.empty()) {
    // Weakly bound: the manager may outlive this window in the engine.
    install_chrome_world(scripts, options_.chrome_press_script, [weak = weak_from_this()](const std::string& name) {
      if (auto self = weak.lock(); self && self->window_) self->options_.on_chrome_press(name);
    });
  }
  web_view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", scripts, nullptr));
  g_object_unref(scripts);
  if (!web_view_) return make_error(ErrorKind::platform, "web view: creation failed");
  apply_engine_tuning(tuning, context_, webkit_web_view_get_settings(web_view_));
  if (!options_.user_agent.empty())
    webkit_settings_set_user_agent(webkit_web_view_get_settings(web_view_), options_.user_agent.c_str());

  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(web_view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), this);
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(web_view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(web_view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(web_view_, "mouse-target-changed", G_CALLBACK(on_mouse_target), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(web_view_, "notify::title", G_CALLBACK(on_title), this);
  connect_web_notifications(backend_, context_, web_view_, &options_, alive_);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  connect_shortcuts(*this);
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  gtk_window_set_resizable(window_, options_.resizable);
  set_minimum_size(window_, options_.min_width, options_.min_height);
  if (auto& icon = backend_.app().default_window_icon()) {
    if (GdkPixbuf* pixbuf = pixbuf_from_png(icon->png)) {
      gtk_window_set_icon(window_, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  gtk_widget_show(GTK_WIDGET(web_view_));
  GtkWidget* content =
      wrap_with_find_bar(web_view_, static_cast<int>(std::lround(options_.chrome_bar.height)), &find_bar_);
  gtk_container_add(GTK_CONTAINER(window_), wrap_with_resize_grips(window_, content));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroyed), this);

  if (!options_.start_page_html.empty()) webkit_web_view_load_uri(web_view_, std::string(start_page_url).c_str());
  if (options_.visible) gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

void GtkWebWindow::trust_test_certificate() {
#ifdef OSTREL_TEST_TRUST
  // Test builds only: the certificate of the local fake service, trusted
  // for exactly the host names it carries and nothing else.
  const std::string& pem = backend_.options().test_trust_cert;
  if (pem.empty()) return;
  GError* raw = nullptr;
  GObjectPtr<GTlsCertificate> certificate(g_tls_certificate_new_from_file(pem.c_str(), &raw));
  GErrorPtr error(raw);
  if (!certificate) return;
  GPtrArray* names = g_tls_certificate_get_dns_names(certificate.get());
  if (!names) return;
  for (guint i = 0; i < names->len; ++i) {
    auto* bytes = static_cast<GBytes*>(g_ptr_array_index(names, i));
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string host(data, size);
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate.get(), host.c_str());
  }
  g_ptr_array_unref(names);
#endif
}

GtkWebWindow::~GtkWebWindow() {
  *alive_ = false;
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_, this);
  }
  // The engine may keep the manager beyond this window.
  if (data_manager_)
    g_signal_handlers_disconnect_by_data(webkit_website_data_manager_get_cookie_manager(data_manager_), this);
  if (web_view_) g_signal_handlers_disconnect_by_data(web_view_, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (background_css_) g_object_unref(background_css_);
  if (context_) g_object_unref(context_);
  if (data_manager_) g_object_unref(data_manager_);
}

Status GtkWebWindow::alive(const char* what) const {
  if (!window_) return make_error(ErrorKind::unavailable, std::string(what) + ": the window is destroyed");
  return {};
}

// --- engine events -----------------------------------------------------------

namespace {

// Addresses that get no response, so the response decision never sees them:
// about:blank and schemes the engine cannot show (mailto:, other programs').
// Their navigation action is asked instead. It carries no frame, so this
// also asks for sub-frames: what frames legitimately show without a
// response (srcdoc, data:, blob:, script URLs) is left to the engine.
bool asked_before_loading(std::string_view url) {
  auto scheme_end = url.find(':');
  if (scheme_end == std::string_view::npos || on_app_origin(url)) return false;
  std::string scheme(url.substr(0, scheme_end));
  for (auto& c : scheme) c = g_ascii_tolower(c);
  if (scheme == "about") {
    auto rest = url.substr(scheme_end + 1);
    return rest.substr(0, rest.find_first_of("?#")) == "blank";
  }
  return scheme != "http" && scheme != "https" && scheme != "data" && scheme != "blob" && scheme != "javascript";
}

}  // namespace

// Which navigations reach the navigation handler. WebKitGTK 4.1 reports a
// navigation action for the main frame and for every sub-frame alike, and
// its navigation action carries no frame. The response decision does: a
// response is the main frame's main resource exactly when
// webkit_response_policy_decision_is_main_frame_main_resource() says so.
// So the handler runs there, once per top-level document and for the final
// address after redirects; a cancel ignores the response and the page stays.
// Addresses that never get a response are asked at their navigation action.
// New-window requests have their own decision type and go to on_new_window.
gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    webkit_policy_decision_ignore(decision);  // this program never opens a second window
    if (self->options_.on_new_window && uri) self->options_.on_new_window(uri);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !asked_before_loading(uri) || !self->options_.on_navigation) return FALSE;
    if (self->options_.on_navigation(uri) == NavigationDecision::cancel) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  if (!self->options_.on_navigation) return FALSE;
  const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
  if (!uri) return FALSE;
  if (self->options_.on_navigation(uri) == NavigationDecision::cancel) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (self->options_.on_main_response)
    if (WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision))
      self->options_.on_main_response(uri, static_cast<int>(webkit_uri_response_get_status_code(response)));
  return FALSE;  // the engine's own choice: show it, or download an attachment
}

// Script-opened windows may skip the new-window decision and ask for a web
// view directly; they are reported and refused the same way.
GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (self->options_.on_new_window && uri) self->options_.on_new_window(uri);
  return nullptr;
}

namespace {

// The scheme and host only: a trace names where a load went, not its path or query.
void mark_load(WebKitLoadEvent event, const std::string& url) {
  if (!startup_trace_on()) return;
  static constexpr const char* names[] = {"load started", "load redirected", "load committed", "load finished"};
  if (event < WEBKIT_LOAD_STARTED || event > WEBKIT_LOAD_FINISHED) return;
  auto scheme = url.find("://");
  auto origin = url.substr(0, url.find('/', scheme == std::string::npos ? 0 : scheme + 3));
  startup_mark(std::string(names[event]) + " " + (origin.empty() ? "(no address yet)" : origin));
}

}  // namespace

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const gchar* uri = webkit_web_view_get_uri(view);
  std::string url = uri ? uri : "";
  mark_load(event, url);
  if (event == WEBKIT_LOAD_STARTED) {
    self->load_interrupted_ = false;
    if (self->options_.on_page_load) self->options_.on_page_load(url, PageLoadKind::started);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (self->load_interrupted_) {
      self->load_interrupted_ = false;
      return;
    }
    if (self->options_.on_page_load) self->options_.on_page_load(url, PageLoadKind::finished);
  }
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Ended on purpose by this program: nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->options_.on_content_process_gone) return;
  self->options_.on_content_process_gone(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                                            : "crashed");
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);

  // An attachment turned into a download, or a response this program
  // ignored: the shown page did not change, so there is nothing to report.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    self->load_interrupted_ = true;
    return TRUE;
  }
  if (!self->options_.on_load_failed) return FALSE;
  // The load ends here: its "finished" that follows is no page.
  self->load_interrupted_ = true;
  self->options_.on_load_failed(LoadFailure{uri ? uri : "", failure_kind(error), error_text(error)});
  return TRUE;  // no error text of the engine's own: the handler shows a page
}

gboolean GtkWebWindow::on_load_failed_tls(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                                          gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->options_.on_load_failed) return FALSE;
  self->load_interrupted_ = true;
  self->options_.on_load_failed(
      LoadFailure{uri ? uri : "", LoadFailureKind::certificate, "certificate flags " + std::to_string(flags)});
  // Handled: no exception is ever made for the certificate.
  return TRUE;
}

namespace {

struct DownloadState {
  std::shared_ptr<bool> alive;
  WindowOptions* options;
  std::string url;
  DownloadOutcome outcome = DownloadOutcome::completed;
};

// Why the engine gave up on a download, in the words the user gets.
DownloadOutcome download_failure(WebKitDownload* download, const GError* error) {
  // An error status ends the download as a network error would.
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response && webkit_uri_response_get_status_code(response) >= 400) return DownloadOutcome::server_failed;
  if (!error) return DownloadOutcome::failed;
  if (error->domain == WEBKIT_DOWNLOAD_ERROR) {
    if (error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER) return DownloadOutcome::cancelled;
    if (error->code == WEBKIT_DOWNLOAD_ERROR_NETWORK) return DownloadOutcome::network_failed;
    if (error->code != WEBKIT_DOWNLOAD_ERROR_DESTINATION) return DownloadOutcome::failed;
    // The engine does not say why it could not write: a disk without room
    // for the rest of the file is the one cause the user can see to.
    const gchar* destination = webkit_download_get_destination(download);
    if (!destination) return DownloadOutcome::not_writable;
    std::error_code ec;
    auto space = std::filesystem::space(std::filesystem::path(destination).parent_path(), ec);
    guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
    guint64 received = webkit_download_get_received_data_length(download);
    guint64 needed = length > received ? length - received : 1;
    return !ec && space.available < needed ? DownloadOutcome::no_room : DownloadOutcome::not_writable;
  }
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
    return DownloadOutcome::cancelled;
  if (error->domain == WEBKIT_POLICY_ERROR) return DownloadOutcome::blocked;
  if (error->domain == WEBKIT_NETWORK_ERROR || error->domain == G_IO_ERROR || error->domain == G_TLS_ERROR ||
      error->domain == G_RESOLVER_ERROR)
    return DownloadOutcome::network_failed;
  return DownloadOutcome::failed;
}

}  // namespace

void GtkWebWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  WebKitWebView* owner = webkit_download_get_web_view(download);
  if (owner && owner != self->web_view_) return;
  auto* state = new DownloadState{self->alive_, &self->options_, "", DownloadOutcome::completed};
  if (WebKitURIRequest* request = webkit_download_get_request(download))
    if (const gchar* uri = webkit_uri_request_get_uri(request)) state->url = uri;
  g_object_set_data_full(G_OBJECT(download), "ostrel-download", state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });

  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer p) -> gboolean {
                     auto* s = static_cast<DownloadState*>(p);
                     if (!*s->alive || !s->options->on_download_requested) return FALSE;
                     std::filesystem::path proposed =
                         suggested ? std::filesystem::path(suggested).filename() : std::filesystem::path();
                     auto target = s->options->on_download_requested(s->url, proposed);
                     if (target.empty()) return FALSE;
                     webkit_download_set_destination(d, target.c_str());
                     return TRUE;
                   }),
                   state);
  // "failed" is always followed by "finished"; report once, at the end.
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer p) {
                     static_cast<DownloadState*>(p)->outcome = download_failure(d, error);
                   }),
                   state);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
                     auto* s = static_cast<DownloadState*>(p);
                     if (!*s->alive || !s->options->on_download_finished) return;
                     std::optional<std::filesystem::path> path;
                     if (const gchar* dest = webkit_download_get_destination(d)) path = std::filesystem::path(dest);
                     // The engine saves an error page as readily as the file: what the
                     // server refused is not the file, and is not left as if it were.
                     WebKitURIResponse* response = webkit_download_get_response(d);
                     if (s->outcome == DownloadOutcome::completed && response &&
                         webkit_uri_response_get_status_code(response) >= 400) {
                       s->outcome = DownloadOutcome::server_failed;
                       std::error_code ignored;
                       if (path) std::filesystem::remove(*path, ignored);
                     }
                     s->options->on_download_finished(s->url, path, s->outcome);
                   }),
                   state);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  auto keep = self->shared_from_this();
  WindowEvent event{WindowEvent::Kind::close_requested};
  self->backend_.app().dispatch_window_event(*self, event);
  return event.close_prevented ? TRUE : FALSE;
}

gboolean GtkWebWindow::on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  auto keep = self->shared_from_this();
  WindowEvent event{WindowEvent::Kind::focus_changed};
  event.focused = focus->in != 0;
  self->backend_.app().dispatch_window_event(*self, event);
  return FALSE;
}

// The bar's drag area moves the window. The decision uses only the press
// position and the engine's own hit test (never a value from the page), so
// a page can at most start a window move from its top strip.
gboolean GtkWebWindow::on_button_press(GtkWidget* widget, GdkEventButton* press, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // The mouse's back and forward buttons act as the keyboard's Back and Forward keys.
  if (press->type == GDK_BUTTON_PRESS && (press->button == 8 || press->button == 9) && self->options_.on_key) {
    KeyPress key;
    key.key = press->button == 8 ? "Back" : "Forward";
    auto keep = self->shared_from_this();
    return self->options_.on_key(key) ? TRUE : FALSE;
  }
  bool double_press = press->type == GDK_2BUTTON_PRESS;
  if ((press->type != GDK_BUTTON_PRESS && !double_press) || press->button != GDK_BUTTON_PRIMARY || !self->window_)
    return FALSE;
  if (self->pointer_over_content_) return FALSE;
  // The bar keeps its size at every zoom of the page.
  if (!in_drag_area(press->x, press->y, gtk_widget_get_allocated_width(widget), 1.0, self->options_.chrome_bar))
    return FALSE;
  if (double_press) {
    // As on every title bar: maximise or restore, told as the bar's own button.
    self->held_press_.reset();
    auto keep = self->shared_from_this();
    if (self->options_.on_chrome_press) self->options_.on_chrome_press("maximize");
    return TRUE;
  }
  self->held_press_ = HeldPress{static_cast<gint>(press->button), press->x_root, press->y_root};
  return TRUE;
}

// The move starts from the press's point, with this event's time: a
// compositor takes it while the button is still down.
gboolean GtkWebWindow::on_motion(GtkWidget* widget, GdkEventMotion* motion, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->held_press_ || !self->window_) return FALSE;
  if (!(motion->state & GDK_BUTTON1_MASK)) {
    self->held_press_.reset();
    return FALSE;
  }
  gint threshold = 8;
  g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
  double dx = motion->x_root - self->held_press_->x_root, dy = motion->y_root - self->held_press_->y_root;
  if (dx * dx + dy * dy < double(threshold) * threshold) return TRUE;
  auto press = *self->held_press_;
  self->held_press_.reset();
  gtk_window_begin_move_drag(self->window_, press.button, static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), motion->time);
  return TRUE;
}

gboolean GtkWebWindow::on_button_release(GtkWidget*, GdkEventButton* release, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->held_press_ || release->button != static_cast<guint>(self->held_press_->button)) return FALSE;
  self->held_press_.reset();
  return TRUE;  // the press was ours: the page never saw it
}

void GtkWebWindow::on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->pointer_over_content_ =
      webkit_hit_test_result_context_is_link(hit) || webkit_hit_test_result_context_is_image(hit) ||
      webkit_hit_test_result_context_is_media(hit) || webkit_hit_test_result_context_is_editable(hit) ||
      webkit_hit_test_result_context_is_scrollbar(hit);
}

void GtkWebWindow::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const gchar* title = webkit_web_view_get_title(view);
  if (self->options_.on_title_changed) self->options_.on_title_changed(title ? title : "");
}

void GtkWebWindow::on_cookies_changed(WebKitCookieManager*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->options_.on_cookies_changed) self->options_.on_cookies_changed();
}

void GtkWebWindow::on_destroyed(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->window_ = nullptr;
  self->web_view_ = nullptr;
  self->find_bar_ = nullptr;
}

// --- window operations -------------------------------------------------------

Status GtkWebWindow::show() {
  if (auto s = alive("show"); !s) return s;
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}
Status GtkWebWindow::hide() {
  if (auto s = alive("hide"); !s) return s;
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}
Status GtkWebWindow::minimize() {
  if (auto s = alive("minimize"); !s) return s;
  gtk_window_iconify(window_);
  return {};
}
Status GtkWebWindow::maximize() {
  if (auto s = alive("maximize"); !s) return s;
  gtk_window_maximize(window_);
  return {};
}
Status GtkWebWindow::unmaximize() {
  if (auto s = alive("unmaximize"); !s) return s;
  gtk_window_unmaximize(window_);
  return {};
}
Result<bool> GtkWebWindow::is_maximized() {
  if (auto s = alive("is maximized"); !s) return s.error();
  return gtk_window_is_maximized(window_) != FALSE;
}
Status GtkWebWindow::set_focus() {
  if (auto s = alive("focus"); !s) return s;
  gtk_window_present_with_time(window_, server_time(window_));
  return {};
}
Status GtkWebWindow::set_opacity(double value) {
  if (auto s = alive("opacity"); !s) return s;
  auto alpha = opacity_to_alpha(value);
  // Without a compositor the system cannot blend the window.
  if (alpha != 255 && !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window_))))
    return make_error(ErrorKind::unavailable, "no compositor blends windows on this screen");
  gtk_widget_set_opacity(GTK_WIDGET(window_), alpha / 255.0);
  return {};
}
Status GtkWebWindow::bring_to_front() {
  if (auto s = alive("bring to front"); !s) return s;
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present_with_time(window_, server_time(window_));
  return {};
}
Status GtkWebWindow::set_always_on_top(bool on) {
  if (auto s = alive("always on top"); !s) return s;
  gtk_window_set_keep_above(window_, on);
  return {};
}
Status GtkWebWindow::set_decorations(bool on) {
  if (auto s = alive("decorations"); !s) return s;
  gtk_window_set_decorated(window_, on);
  return {};
}
// The window manager draws (or omits) shadows of undecorated windows.
Status GtkWebWindow::set_shadow(bool) { return alive("shadow"); }

Status GtkWebWindow::set_background_color(Rgba c) {
  if (auto s = alive("background"); !s) return s;
  std::string css = "window { background-color: rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                    std::to_string(c.b) + "," + alpha_text(c.a) + "); }";
  if (!background_css_) {
    background_css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                   GTK_STYLE_PROVIDER(background_css_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  GError* raw = nullptr;
  if (!gtk_css_provider_load_from_data(background_css_, css.c_str(), -1, &raw)) {
    GErrorPtr error(raw);
    return make_error(ErrorKind::platform, "background: " + error_text(error.get()));
  }
  return {};
}

Status GtkWebWindow::set_webview_background_color(Rgba c) {
  if (auto s = alive("web view background"); !s) return s;
  GdkRGBA rgba{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
  webkit_web_view_set_background_color(web_view_, &rgba);
  return {};
}

Status GtkWebWindow::destroy() {
  if (auto s = alive("destroy"); !s) return s;
  GtkWindow* window = window_;
  g_signal_handlers_disconnect_by_data(web_view_, this);
  g_signal_handlers_disconnect_by_data(window, this);
  window_ = nullptr;
  web_view_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(window));
  return {};
}

// --- web view ----------------------------------------------------------------

Status GtkWebWindow::navigate(const std::string& url) {
  if (auto s = alive("navigate"); !s) return s;
  webkit_web_view_load_uri(web_view_, url.c_str());
  return {};
}

Status GtkWebWindow::eval(const std::string& script) {
  if (auto s = alive("eval"); !s) return s;
  const std::string text = script_without_result(script);
  webkit_web_view_evaluate_javascript(web_view_, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Status GtkWebWindow::set_zoom(double factor) {
  if (auto s = alive("zoom"); !s) return s;
  webkit_web_view_set_zoom_level(web_view_, factor);
  return {};
}

Status GtkWebWindow::print() {
  if (auto s = alive("print"); !s) return s;
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(web_view_));
  webkit_print_operation_run_dialog(operation.get(), window_);
  return {};
}

Status GtkWebWindow::set_title(const std::string& text) {
  if (auto s = alive("title"); !s) return s;
  gtk_window_set_title(window_, text.c_str());
  return {};
}

Status GtkWebWindow::set_spell_checking_languages(const std::vector<std::string>& languages) {
  if (auto s = alive("spelling"); !s) return s;
  apply_spell_checking(context_, languages);
  return {};
}

Status GtkWebWindow::go_back() {
  if (auto s = alive("back"); !s) return s;
  if (webkit_web_view_can_go_back(web_view_)) webkit_web_view_go_back(web_view_);
  return {};
}

Status GtkWebWindow::go_forward() {
  if (auto s = alive("forward"); !s) return s;
  if (webkit_web_view_can_go_forward(web_view_)) webkit_web_view_go_forward(web_view_);
  return {};
}

Status GtkWebWindow::find_in_page(FindStep step) {
  if (auto s = alive("find in page"); !s) return s;
  if (!find_bar_) return make_error(ErrorKind::unavailable, "find in page: no find bar");
  run_find_step(*find_bar_, step);
  return {};
}

void GtkWebWindow::get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) {
  if (auto s = alive("cookies"); !s) return done(s.error());
  using Done = std::function<void(Result<std::vector<EngineCookie>>)>;
  auto* pending = new Pending<Done>{std::move(done)};
  webkit_cookie_manager_get_all_cookies(
      webkit_website_data_manager_get_cookie_manager(data_manager_), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Pending<Done>> pending(static_cast<Pending<Done>*>(p));
        GError* raw = nullptr;
        GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw);
        GErrorPtr error(raw);
        if (error) return pending->done(make_error(ErrorKind::platform, error_text(error.get())));
        std::vector<EngineCookie> cookies;
        for (GList* it = list; it; it = it->next) cookies.push_back(engine_cookie(static_cast<SoupCookie*>(it->data)));
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        pending->done(std::move(cookies));
      },
      pending);
}

void GtkWebWindow::set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) {
  if (auto s = alive("set cookies"); !s) return done(s.error());
  struct Batch {
    std::function<void(CookieSetOutcome)> done;
    std::vector<std::optional<CookieStepError>> results;
    size_t waiting = 0;
    void finish_one() {
      if (--waiting == 0) done(std::move(results));
    }
  };
  auto batch = std::make_shared<Batch>();
  batch->done = std::move(done);
  batch->results.resize(cookies.size());
  batch->waiting = cookies.size() + 1;  // +1 until every add has been issued
  WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(data_manager_);
  for (size_t i = 0; i < cookies.size(); ++i) {
    CookieStepError failure;
    auto cookie = soup_cookie_for(cookies[i], failure);
    if (!cookie) {
      batch->results[i] = failure;
      batch->finish_one();
      continue;
    }
    struct One {
      std::shared_ptr<Batch> batch;
      size_t index;
    };
    webkit_cookie_manager_add_cookie(
        manager, *cookie, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer p) {
          std::unique_ptr<One> one(static_cast<One*>(p));
          GError* raw = nullptr;
          if (!webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw)) {
            GErrorPtr error(raw);
            one->batch->results[one->index] = CookieStepError{"AddOrUpdateCookie", error_text(error.get())};
          }
          one->batch->finish_one();
        },
        new One{batch, i});
    soup_cookie_free(*cookie);
  }
  batch->finish_one();
}

void GtkWebWindow::delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) {
  if (auto s = alive("delete cookie"); !s) return done(s);
  SoupCookie* match = soup_cookie_matching(cookie);
  auto* pending = new Pending<std::function<void(Status)>>{std::move(done)};
  webkit_cookie_manager_delete_cookie(
      webkit_website_data_manager_get_cookie_manager(data_manager_), match, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Pending<std::function<void(Status)>>> pending(
            static_cast<Pending<std::function<void(Status)>>*>(p));
        GError* raw = nullptr;
        if (!webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, &raw)) {
          GErrorPtr error(raw);
          return pending->done(make_error(ErrorKind::platform, error_text(error.get())));
        }
        pending->done({});
      },
      pending);
  soup_cookie_free(match);
}

void GtkWebWindow::clear_browsing_data(std::function<void(Status)> done) {
  if (auto s = alive("clear browsing data"); !s) return done(s);
  auto* pending = new Pending<std::function<void(Status)>>{std::move(done)};
  webkit_website_data_manager_clear(
      data_manager_, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Pending<std::function<void(Status)>>> pending(
            static_cast<Pending<std::function<void(Status)>>*>(p));
        GError* raw = nullptr;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &raw)) {
          GErrorPtr error(raw);
          return pending->done(make_error(ErrorKind::platform, error_text(error.get())));
        }
        pending->done({});
      },
      pending);
}

}  // namespace ostrel::platform::gtk
