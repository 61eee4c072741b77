#include "gtk.backend.h"

#include <libnotify/notify.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "../native_backend.h"
#include "core/diag_log.h"
#include "gtk.autostart_entry.h"
#include "gtk.dmabuf_renderer.h"
#include "gtk.engine_tuning.h"
#include "gtk.instance_lock.h"
#include "gtk.appearance.h"
#include "gtk.spelling.h"
#include "gtk.exit_signals.h"
#include "gtk.session_end.h"
#include "gtk.system_events.h"
#include "gtk.tray.h"
#include "gtk.util.h"
#include "gtk.window.h"
#include "ostrel/build_config.h"
#include "core/durable_file.h"
#include "core/program_path.h"
#include "core/startup_trace.h"
#include "platform/translation.h"

// The entry point platform/native_backend.h declares.
std::unique_ptr<ostrel::platform::Backend> ostrel::platform::make_native_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

namespace ostrel::platform::gtk {

GtkBackend::~GtkBackend() {
  if (application_) g_object_unref(application_);
  if (notify_ready_) notify_uninit();
}

Result<bool> GtkBackend::init(App& app, const BackendOptions& options) {
  // Everything this process and the engine's processes it starts create is
  // for the user alone: the data folder, the engine's stores and caches, the
  // downloads, the autostart entry.
  ::umask(S_IRWXG | S_IRWXO);
  app_ = &app;
  options_ = options;
  ui_thread_ = std::this_thread::get_id();
  seal_ = std::make_unique<SecretSeal>(options_.app_identifier);
  // Desktops tie a window to the installed desktop entry, named after the
  // identifier, by this name: WM_CLASS on X11, the app id on Wayland.
  // GTK would capitalise the class; both halves name the entry unchanged.
  bool own_name = !options_.app_identifier.empty() && !g_get_prgname();
  if (own_name) g_set_prgname(options_.app_identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error(ErrorKind::unavailable, "gtk init: cannot open the display");
  startup_mark("display open");
  if (own_name) gdk_set_program_class(options_.app_identifier.c_str());
  // What screen readers and task lists call the program: its name, not the identifier.
  if (!g_get_application_name() || g_strcmp0(g_get_application_name(), g_get_prgname()) == 0)
    g_set_application_name(std::string(build_config::product_name).c_str());
  watch_exit_signals(app);
  if (!options_.on_second_instance) return true;
  if (!g_application_id_is_valid(options_.app_identifier.c_str()))
    return make_error(ErrorKind::invalid_input,
                      "single instance: invalid application identifier " + options_.app_identifier);

  // A plain GApplication: the toolkit's start-up hooks of a GtkApplication
  // (session-manager proxy, menus, a settings load) cost tens of milliseconds
  // before the first window, and this one only guards the single instance.
  application_ = g_application_new(options_.app_identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(application_, "command-line", G_CALLBACK(on_command_line), this);
  GError* raw = nullptr;
  bool registered = g_application_register(G_APPLICATION(application_), nullptr, &raw);
  GErrorPtr error(raw);
  // The first copy also holds a lock beside its data, so that a copy that
  // cannot reach it over a session bus still finds it there.
  if (!registered || !g_application_get_is_remote(G_APPLICATION(application_))) {
    auto lock = take_instance_lock(instance_lock_file());
    if (lock && !*lock) {
      tell_another_copy_runs();
      return false;
    }
    return true;  // a lock that cannot be made guards nothing, but stops nothing either
  }

  // Another instance owns the identifier: hand it this launch's command
  // line (and, implicitly, working directory) and end.
  std::vector<char*> argv;
  std::vector<std::string> args = options_.args.empty() ? std::vector<std::string>{"ostrel-mail"} : options_.args;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Its status is the running instance's answer; this copy ends either way.
  (void)g_application_run(G_APPLICATION(application_), static_cast<int>(args.size()), argv.data());
  return false;
}

gint GtkBackend::on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args;
  for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  if (self->options_.on_second_instance) self->options_.on_second_instance(std::move(args), cwd ? cwd : "");
  return 0;
}

bool GtkBackend::network_available() { return system_network_available(); }

int GtkBackend::run() {
  if (!quit_early_) {
    watch_session_end(*app_, options_.app_identifier);
    watch_system_events(*app_);
    gtk_main();
  }
  loop_over_ = true;
  return exit_code_;
}

void GtkBackend::quit(int code) {
  exit_code_ = code;
  if (gtk_main_level() > 0) {
    gtk_main_quit();
  } else {
    quit_early_ = true;
  }
}

Status GtkBackend::post(std::function<void()> task) {
  if (loop_over_) return make_error(ErrorKind::unavailable, "the event loop has ended");
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return {};
}

bool GtkBackend::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

Result<std::shared_ptr<Window>> GtkBackend::create_window(const WindowOptions& options) {
  if (!on_ui_thread()) return make_error(ErrorKind::invalid_input, "create window: not on the main thread");
  follow_desktop_color_scheme();
  return GtkWebWindow::create(*this, options);
}

Result<std::shared_ptr<Tray>> GtkBackend::create_tray(const TrayOptions& options) {
  if (!on_ui_thread()) return make_error(ErrorKind::invalid_input, "create tray: not on the main thread");
  return StatusNotifierTray::create(options);
}

const EngineTuning& GtkBackend::engine_tuning() {
  if (!engine_tuning_) {
    engine_tuning_ = decide_engine_tuning(gather_engine_facts());
    // Decided before the first web view: the engine reads it once per process,
    // and its web processes inherit it.
    if (engine_tuning_->dmabuf_renderer == DmabufRenderer::off) g_setenv(dmabuf_variable, "1", TRUE);
    log_line(engine_tuning_line(*engine_tuning_));
  }
  return *engine_tuning_;
}

bool GtkBackend::notify_ready() {
  static std::mutex init_mutex;
  std::lock_guard lock(init_mutex);
  if (!notify_ready_) notify_ready_ = notify_init(std::string(build_config::product_name).c_str());
  return notify_ready_;
}

Status GtkBackend::notify(const std::string& title, const std::string& body) {
  if (!notify_ready()) return make_error(ErrorKind::unavailable, "notify: no notification service");
  GObjectPtr<NotifyNotification> note(notify_notification_new(title.c_str(), body.c_str(), nullptr));
  GError* raw = nullptr;
  if (!notify_notification_show(note.get(), &raw)) {
    GErrorPtr error(raw);
    return make_error(ErrorKind::platform, "notify: " + error_text(error.get()));
  }
  return {};
}

// Docks that show counts listen for this signal; the entry is named by the
// desktop file, which carries the application identifier as its name.
Status GtkBackend::set_unread_count(std::int64_t count) {
  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) return make_error(ErrorKind::unavailable, "launcher entry: no session bus");
  const std::string uri = "application://" + options_.app_identifier + ".desktop";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  if (!g_dbus_connection_emit_signal(bus.get(), nullptr, "/LauncherEntry", "com.canonical.Unity.LauncherEntry",
                                     "Update", g_variant_new("(sa{sv})", uri.c_str(), &properties), &raw)) {
    GErrorPtr failed(raw);
    return make_error(ErrorKind::platform, "launcher entry: " + error_text(failed.get()));
  }
  return {};
}

Status GtkBackend::open_with_default_handler(const std::string& url) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return make_error(ErrorKind::platform, "open: " + error_text(error.get()));
  }
  return {};
}

std::filesystem::path GtkBackend::instance_lock_file() const {
  return std::filesystem::path(g_get_user_data_dir()) / options_.app_identifier / "instance.lock";
}

// Without a bus the running copy cannot be asked to show its window; the
// user is told instead of a second copy writing the same files.
void GtkBackend::tell_another_copy_runs() {
  std::string product(build_config::product_name);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                             translate("Another copy of {name} may be running. Use its window, "
                                                       "or quit it before starting {name} again.",
                                                       {{"name", product}})
                                                 .c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), product.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::filesystem::path GtkBackend::autostart_file() const {
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" / (options_.app_identifier + ".desktop");
}

Status GtkBackend::set_launch_at_login(bool enabled, const std::vector<std::string>& args) {
  auto file = autostart_file();
  std::error_code ec;
  if (!enabled) {
    std::filesystem::remove(file, ec);
    if (ec) return make_error(ErrorKind::platform, "autostart remove: " + ec.message());
    return {};
  }
  auto program = current_executable();
  if (!program) return make_error(program.kind(), "autostart: " + program.message());
  auto entry = autostart_entry(build_config::product_name, running_program_path(program->string()), args);
  if (!entry) return entry.error();
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return make_error(ErrorKind::platform, "autostart folder: " + ec.message());
  if (auto written = write_file_atomically(file, *entry); !written)
    return make_error(written.kind(), "autostart " + written.message());
  return {};
}

Result<bool> GtkBackend::launch_at_login_enabled() {
  std::error_code ec;
  bool exists = std::filesystem::exists(autostart_file(), ec);
  if (ec) return make_error(ErrorKind::platform, "autostart: " + ec.message());
  return exists;
}

Status GtkBackend::message_box(const std::string& title, const std::string& body) {
  auto show = [title, body] {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Non-blocking: the event loop keeps running while the box is up.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  };
  if (on_ui_thread()) {
    show();
    return {};
  }
  return post(show);
}

void GtkBackend::report_startup_failure(const std::string& title, const std::string& text) {
  // Without a display there is nobody to show it to: the log line stands alone.
  if (!gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // Blocking on purpose: the process ends as soon as this returns.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

Result<std::filesystem::path> GtkBackend::roaming_data_dir() {
  const gchar* dir = g_get_user_data_dir();
  if (!dir || !*dir) return make_error(ErrorKind::unavailable, "no user data folder");
  return std::filesystem::path(dir);
}

std::vector<std::string> GtkBackend::spelling_dictionaries() { return installed_dictionaries(); }

Result<std::filesystem::path> GtkBackend::downloads_dir() {
  if (const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir)
    return std::filesystem::path(dir);
  const gchar* home = g_get_home_dir();
  if (!home || !*home) return make_error(ErrorKind::unavailable, "no Downloads folder");
  return std::filesystem::path(home) / "Downloads";
}

Result<std::string> GtkBackend::protect(std::string_view plain) {
  if (!seal_) return std::string(plain);
  return seal_->seal(plain);
}

Result<std::string> GtkBackend::unprotect(std::string_view sealed) {
  if (!seal_) return make_error(ErrorKind::unavailable, "no sealing facility");
  return seal_->unseal(sealed);
}

SealState GtkBackend::seal_state() { return seal_ ? seal_->state() : SealState::absent; }

}  // namespace ostrel::platform::gtk
