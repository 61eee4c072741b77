#include "gtk.system_events.h"

#include <gio/gio.h>

#include "core/diag_log.h"

namespace ostrel::platform::gtk {
namespace {

constexpr const char* logind_name = "org.freedesktop.login1";

void on_network_changed(GNetworkMonitor*, gboolean, gpointer data) { static_cast<App*>(data)->network_changed(); }

void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args,
                          gpointer data) {
  if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(b)"))) return;
  gboolean going_to_sleep = FALSE;
  g_variant_get(args, "(b)", &going_to_sleep);
  if (!going_to_sleep) static_cast<App*>(data)->resumed();
}

void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  if (!bus) {
    log_line(std::string("[network] no system bus, so no word of suspend: ") + (raw ? raw->message : ""));
    if (raw) g_error_free(raw);
    return;
  }
  // Kept for the life of the process, like the subscription.
  g_dbus_connection_signal_subscribe(bus, logind_name, "org.freedesktop.login1.Manager", "PrepareForSleep",
                                     "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep,
                                     data, nullptr);
}

}  // namespace

void watch_system_events(App& app) {
  g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), &app);
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_system_bus, &app);
}

bool system_network_available() {
  return g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
}

}  // namespace ostrel::platform::gtk
