#include "gtk.web_notifications.h"

#include <libnotify/notify.h>

#include <list>
#include <string>
#include <vector>

#include "gtk.backend.h"
#include "gtk.pixbuf.h"
#include "gtk.util.h"
#include "platform/translation.h"

namespace ostrel::platform::gtk {
namespace {

struct Shown;

struct ViewNotifications {
  GtkBackend* backend;
  const WindowOptions* options;
  std::shared_ptr<bool> alive;
  std::list<Shown*> shown;
  Shown* last = nullptr;
};

// One desktop notification and the page notification it stands for now.
struct Shown {
  ViewNotifications* owner;
  NotifyNotification* native = nullptr;
  WebKitNotification* web = nullptr;  // a reference; nullptr once closed
  gulong web_closed = 0;
};

void forget_web(Shown* s) {
  if (!s->web) return;
  g_signal_handler_disconnect(s->web, s->web_closed);
  g_object_unref(s->web);
  s->web = nullptr;
}

void attach_web(Shown* s, WebKitNotification* web) {
  forget_web(s);
  s->web = WEBKIT_NOTIFICATION(g_object_ref(web));
  // The page closed it (or a newer one with its tag replaced it).
  s->web_closed = g_signal_connect(web, "closed", G_CALLBACK(+[](WebKitNotification*, gpointer p) {
                                     auto* shown = static_cast<Shown*>(p);
                                     forget_web(shown);
                                     if (shown->native) notify_notification_close(shown->native, nullptr);
                                   }),
                                   s);
}

void on_native_closed(NotifyNotification*, gpointer p) {
  auto* s = static_cast<Shown*>(p);
  auto* owner = s->owner;
  if (s->web) {
    WebKitNotification* web = s->web;
    g_object_ref(web);
    forget_web(s);
    webkit_notification_close(web);
    g_object_unref(web);
  }
  owner->shown.remove(s);
  if (owner->last == s) owner->last = nullptr;
  g_object_unref(s->native);
  delete s;
}

void on_native_clicked(NotifyNotification*, char*, gpointer p) {
  auto* s = static_cast<Shown*>(p);
  if (s->web) webkit_notification_clicked(s->web);
  if (*s->owner->alive && s->owner->options->on_web_notification_clicked)
    s->owner->options->on_web_notification_clicked();
}

gboolean on_show_notification(WebKitWebView* view, WebKitNotification* web, gpointer p) {
  auto* owner = static_cast<ViewNotifications*>(p);
  // Handled in every case: the engine's own display would bypass the checks.
  if (!*owner->alive || !owner->options->on_web_notification) return TRUE;
  WebNotification note;
  if (const gchar* uri = webkit_web_view_get_uri(view)) note.origin = uri;
  if (const gchar* title = webkit_notification_get_title(web)) note.title = title;
  if (const gchar* body = webkit_notification_get_body(web)) note.body = body;
  if (const gchar* tag = webkit_notification_get_tag(web)) note.tag = tag;
  auto show = owner->options->on_web_notification(note);
  if (!show || !owner->backend->notify_ready()) return TRUE;

  const std::string body = escape_markup(show->body);
  Shown* s = show->replace_last ? owner->last : nullptr;
  if (s) {
    // The page notification it stood for is over: the new one takes its place.
    if (s->web) {
      WebKitNotification* old = s->web;
      g_object_ref(old);
      forget_web(s);
      webkit_notification_close(old);
      g_object_unref(old);
    }
    notify_notification_update(s->native, show->title.c_str(), body.c_str(), nullptr);
  } else {
    s = new Shown{owner};
    s->native = notify_notification_new(show->title.c_str(), body.c_str(), nullptr);
    notify_notification_set_hint(s->native, "desktop-entry",
                                 g_variant_new_string(owner->backend->options().app_identifier.c_str()));
    if (auto& icon = owner->backend->app().default_window_icon()) {
      if (GdkPixbuf* pixbuf = pixbuf_from_png(icon->png)) {
        notify_notification_set_image_from_pixbuf(s->native, pixbuf);
        g_object_unref(pixbuf);
      }
    }
    notify_notification_add_action(s->native, "default", translate("Open").c_str(), on_native_clicked, s, nullptr);
    g_signal_connect(s->native, "closed", G_CALLBACK(on_native_closed), s);
    owner->shown.push_back(s);
  }
  owner->last = s;
  attach_web(s, web);
  GError* raw = nullptr;
  if (!notify_notification_show(s->native, &raw)) {
    GErrorPtr error(raw);
    owner->shown.remove(s);
    if (owner->last == s) owner->last = nullptr;
    forget_web(s);
    g_signal_handlers_disconnect_by_data(s->native, s);
    g_object_unref(s->native);
    delete s;
  }
  return TRUE;
}

// Granted origins never ask; whoever asks is not one of them.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return FALSE;
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_initialize_permissions(WebKitWebContext* context, gpointer p) {
  auto* origins = static_cast<std::vector<std::string>*>(p);
  GList* allowed = nullptr;
  for (auto& origin : *origins)
    if (WebKitSecurityOrigin* o = webkit_security_origin_new_for_uri(origin.c_str()))
      allowed = g_list_prepend(allowed, o);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void free_view_notifications(gpointer p) {
  auto* owner = static_cast<ViewNotifications*>(p);
  // The desktop notifications outlive the view; their clicks reach nothing.
  for (Shown* s : owner->shown) {
    forget_web(s);
    g_signal_handlers_disconnect_by_data(s->native, s);
    notify_notification_clear_actions(s->native);
    g_object_unref(s->native);
    delete s;
  }
  delete owner;
}

}  // namespace

void connect_web_notifications(GtkBackend& backend, WebKitWebContext* context, WebKitWebView* view,
                               const WindowOptions* options, std::shared_ptr<bool> alive) {
  g_signal_connect_data(
      context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions),
      new std::vector<std::string>(options->notification_origins),
      [](gpointer p, GClosure*) { delete static_cast<std::vector<std::string>*>(p); }, GConnectFlags(0));
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  auto* owner = new ViewNotifications{&backend, options, std::move(alive), {}, nullptr};
  g_object_set_data_full(G_OBJECT(view), "ostrel-notifications", owner, free_view_notifications);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), owner);
}

}  // namespace ostrel::platform::gtk
