#include "gtk.session_end.h"

#include <gio/gio.h>

namespace ostrel::platform::gtk {
namespace {

constexpr const char* manager_name = "org.gnome.SessionManager";
constexpr const char* client_interface = "org.gnome.SessionManager.ClientPrivate";
// The save on the way out has 5 seconds; a little more covers its hand-over.
constexpr gint64 session_end_limit_us = gint64{6} * G_USEC_PER_SEC;

struct SessionClient {
  App* app = nullptr;
  GDBusConnection* bus = nullptr;
  std::string path;
};

void respond(SessionClient& client) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(client.bus, manager_name, client.path.c_str(), client_interface,
                                                "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, &error);
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
}

// Keeps the main loop turning (the save needs it) until the exit is under way.
void save_before_answering(App& app) {
  if (!app.exit_under_way()) app.request_exit(0);
  const gint64 deadline = g_get_monotonic_time() + session_end_limit_us;
  while (!app.exit_under_way() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
}

void on_client_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                      gpointer data) {
  auto& client = *static_cast<SessionClient*>(data);
  const std::string name = signal;
  if (name == "QueryEndSession") {
    respond(client);  // nothing to object to
  } else if (name == "EndSession") {
    save_before_answering(*client.app);
    respond(client);
  } else if (name == "Stop") {
    client.app->request_exit(0);
  }
}

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* client = static_cast<SessionClient*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // No session manager on this bus: the signals remain the ways out.
    g_error_free(error);
    g_object_unref(client->bus);
    delete client;
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  client->path = path;
  g_variant_unref(reply);
  // Lives as long as the process: the client stays registered until the end.
  g_dbus_connection_signal_subscribe(client->bus, manager_name, client_interface, nullptr, client->path.c_str(),
                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, client, nullptr);
}

}  // namespace

void watch_session_end(App& app, const std::string& app_id) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_error_free(error);
    return;
  }
  auto* client = new SessionClient{&app, bus, {}};
  g_dbus_connection_call(bus, manager_name, "/org/gnome/SessionManager", manager_name, "RegisterClient",
                         g_variant_new("(ss)", app_id.c_str(), ""), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, on_registered, client);
}

}  // namespace ostrel::platform::gtk
