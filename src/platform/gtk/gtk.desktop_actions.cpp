// What the desktop does for the program outside its window: notifications
// with buttons (freedesktop notifications through libnotify), a file shown
// in the file manager (the FileManager1 interface), a file or folder opened
// with the handler the desktop chose for its type.
#include <libnotify/notify.h>

#include <gtk/gtk.h>

#include "core/diag_log.h"
#include "gtk.backend.h"
#include "gtk.pixbuf.h"
#include "gtk.util.h"

namespace ostrel::platform::gtk {
namespace {

// The callback the notification's actions reach; it hears one action at most.
struct NoticeActions {
  std::function<void(const std::string&)> on_action;
};

void on_notice_action(NotifyNotification*, char* action, gpointer data) {
  auto* actions = static_cast<NoticeActions*>(data);
  auto on_action = std::move(actions->on_action);
  actions->on_action = nullptr;
  if (on_action) on_action(action ? action : "");
}

bool server_has(const char* capability) {
  GList* caps = notify_get_server_caps();
  bool found = false;
  for (GList* c = caps; c; c = c->next) found = found || g_strcmp0(static_cast<const char*>(c->data), capability) == 0;
  g_list_free_full(caps, g_free);
  return found;
}

}  // namespace

Status GtkBackend::notify_with_actions(const ActionNotification& note) {
  if (!on_ui_thread()) {
    // libnotify's actions are heard on the main loop: shown from there too.
    return post([this, note] { log_failure(notify_with_actions(note), "[notify] notification"); });
  }
  if (!notify_ready()) return make_error(ErrorKind::unavailable, "notify: no notification service");
  const std::string& id = options_.app_identifier;
  // The icon by name where the desktop's theme has it (an installed
  // package), and its pixels in any case.
  const bool themed = !id.empty() && gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), id.c_str());
  NotifyNotification* shown =
      notify_notification_new(note.title.c_str(), escape_markup(note.body).c_str(), themed ? id.c_str() : nullptr);
  // Which program this is: the desktop entry, named by the identifier.
  if (!id.empty()) notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string(id.c_str()));
  if (auto& icon = app_->default_window_icon()) {
    if (GdkPixbuf* pixbuf = pixbuf_from_png(icon->png)) {
      notify_notification_set_image_from_pixbuf(shown, pixbuf);
      g_object_unref(pixbuf);
    }
  }
  if (!note.actions.empty() && note.on_action && server_has("actions")) {
    auto* actions = new NoticeActions{note.on_action};
    g_object_set_data_full(G_OBJECT(shown), "ostrel-actions", actions,
                           [](gpointer p) { delete static_cast<NoticeActions*>(p); });
    for (auto& action : note.actions)
      notify_notification_add_action(shown, action.id.c_str(), action.label.c_str(), on_notice_action, actions,
                                     nullptr);
  }
  // Kept until the service says it has gone: its actions are heard through it.
  g_signal_connect(shown, "closed", G_CALLBACK(+[](NotifyNotification* n, gpointer) { g_object_unref(n); }), nullptr);
  GError* raw = nullptr;
  if (!notify_notification_show(shown, &raw)) {
    GErrorPtr error(raw);
    g_object_unref(shown);
    return make_error(ErrorKind::platform, "notify: " + error_text(error.get()));
  }
  return {};
}

void GtkBackend::show_in_folder(const std::filesystem::path& file, std::function<void(Status)> done) {
  GError* raw = nullptr;
  GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, &raw));
  if (!uri) {
    GErrorPtr error(raw);
    return done(make_error(ErrorKind::invalid_input, "show in folder: " + error_text(error.get())));
  }
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  if (!bus) {
    GErrorPtr error(raw);
    return done(make_error(ErrorKind::unavailable, "show in folder: no session bus"));
  }
  const gchar* uris[] = {uri.get(), nullptr};
  // Asked without waiting: a file manager the bus has to start can take a while.
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 25000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> done(static_cast<std::function<void(Status)>*>(data));
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        if (!reply) {
          GErrorPtr error(raw);
          return (*done)(make_error(ErrorKind::unavailable, "show in folder: " + error_text(error.get())));
        }
        g_variant_unref(reply);
        (*done)(Status{});
      },
      new std::function<void(Status)>(std::move(done)));
}

Status GtkBackend::open_path(const std::filesystem::path& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  GObjectPtr<GdkAppLaunchContext> context(gdk_display_get_app_launch_context(gdk_display_get_default()));
  GError* raw = nullptr;
  // The handler of the file's type, as the desktop's file manager would pick it.
  if (!g_app_info_launch_default_for_uri(uri.get(), G_APP_LAUNCH_CONTEXT(context.get()), &raw)) {
    GErrorPtr error(raw);
    return make_error(ErrorKind::platform, "open: " + error_text(error.get()));
  }
  return {};
}

}  // namespace ostrel::platform::gtk
