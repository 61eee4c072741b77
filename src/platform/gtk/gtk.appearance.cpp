#include "gtk.appearance.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "gtk.color_scheme.h"
#include "gtk.util.h"

namespace ostrel::platform::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* scheme_key = "color-scheme";
constexpr const char* prefer_dark = "gtk-application-prefer-dark-theme";

// GTK's preference before the portal spoke: what "no preference" returns to.
bool toolkit_prefers_dark = false;

// The setting's value, unwrapped from however many variant layers carry it
// (Read wraps it twice, ReadOne and SettingChanged once).
std::optional<std::uint32_t> scheme_value(GVariant* value) {
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  std::optional<std::uint32_t> result;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) result = g_variant_get_uint32(v);
  g_variant_unref(v);
  return result;
}

void apply(std::optional<std::uint32_t> value) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gboolean dark = use_dark_scheme(color_scheme_from_portal(value), toolkit_prefers_dark) ? TRUE : FALSE;
  gboolean now = FALSE;
  g_object_get(settings, prefer_dark, &now, nullptr);
  if (now != dark) g_object_set(settings, prefer_dark, dark, nullptr);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, appearance_namespace) == 0 && g_strcmp0(key, scheme_key) == 0) apply(scheme_value(value));
  g_variant_unref(value);
}

void read_setting(GDBusConnection* bus, const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* bus = G_DBUS_CONNECTION(source);
  const bool read_one = data != nullptr;
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus, result, &raw);
  GErrorPtr error(raw);
  if (!reply) {
    // Portals before version 2 only have Read.
    if (read_one && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) read_setting(bus, "Read");
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply(scheme_value(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void read_setting(GDBusConnection* bus, const char* method) {
  const bool read_one = g_strcmp0(method, "ReadOne") == 0;
  g_dbus_connection_call(bus, portal_name, portal_path, settings_interface, method,
                         g_variant_new("(ss)", appearance_namespace, scheme_key), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, read_one ? bus : nullptr);
}

}  // namespace

void follow_desktop_color_scheme() {
  static bool started = false;
  if (started) return;
  started = true;
  if (GtkSettings* settings = gtk_settings_get_default()) {
    gboolean dark = FALSE;
    g_object_get(settings, prefer_dark, &dark, nullptr);
    toolkit_prefers_dark = dark != FALSE;
  }
  GError* raw = nullptr;
  // Kept for the life of the process, like the subscription on it.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  GErrorPtr error(raw);
  if (!bus) return;
  // Subscribed before reading, so that a change between the two is not lost.
  g_dbus_connection_signal_subscribe(bus, portal_name, settings_interface, "SettingChanged", portal_path,
                                     appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr,
                                     nullptr);
  read_setting(bus, "ReadOne");
}

}  // namespace ostrel::platform::gtk
