#include "gtk.tray.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <unistd.h>

#include <atomic>

#include "gtk.pixbuf.h"
#include "gtk.util.h"

namespace ostrel::platform::gtk {
namespace {

constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

constexpr const char* item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

}  // namespace

// An answer from the bus may come after the tray is gone.
struct TrayCall {
  std::shared_ptr<bool> alive;
  StatusNotifierTray* tray;
};

namespace {

GDBusNodeInfo* item_info() {
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(item_xml, nullptr);
  return info;
}

void add_pixmap(GVariantBuilder& builder, GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string argb;
  argb.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + std::ptrdiff_t{y} * stride + std::ptrdiff_t{x} * channels;
      argb += static_cast<char>(channels == 4 ? p[3] : 255);
      argb += static_cast<char>(p[0]);
      argb += static_cast<char>(p[1]);
      argb += static_cast<char>(p[2]);
    }
  }
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
}

// The icon as the item's pixmaps: ARGB32 rows in network byte order, one
// entry per size, with the unread badge drawn in when there is one.
GVariant* pixmap_from_png(const std::string& png, const std::string& badge) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (auto& pixbuf : icon_sizes_with_badge(png, badge)) add_pixmap(builder, pixbuf.get());
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// dbusmenu labels treat "_" as a mnemonic mark.
std::string menu_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace

StatusNotifierTray::StatusNotifierTray(TrayOptions options) : options_(std::move(options)) {}

Result<std::shared_ptr<Tray>> StatusNotifierTray::create(const TrayOptions& options) {
  std::shared_ptr<StatusNotifierTray> tray(new StatusNotifierTray(options));
  tray->icon_pixmap_ = pixmap_from_png(options.icon.png, "");
  tray->export_on_bus();
  if (auto menu = tray->set_menu(options.menu); !menu) return menu.error();
  return std::shared_ptr<Tray>(tray);
}

void StatusNotifierTray::export_on_bus() {
  GError* raw = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  GErrorPtr error(raw);
  // Without a session bus there is nowhere to show an icon; the program
  // runs on all the same.
  if (!bus_) return;
  static std::atomic<int> counter{0};
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);

  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  object_id_ =
      g_dbus_connection_register_object(bus_, item_path, item_info()->interfaces[0], &vtable, this, nullptr, nullptr);
  menu_server_ = dbusmenu_server_new(menu_path);
  name_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
  // Register now and whenever a (new) watcher appears on the bus.
  watch_id_ = g_bus_watch_name_on_connection(
      bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<StatusNotifierTray*>(self)->register_with_watcher();
      },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StatusNotifierTray*>(self)->hosted_ = false; },
      this, nullptr);
  // Hosts come and go (a panel restarts, an extension is switched on).
  host_signal_id_ = g_dbus_connection_signal_subscribe(
      bus_, watcher_name, watcher_name, nullptr, "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*, gpointer self) {
        std::string name = signal;
        if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered")
          static_cast<StatusNotifierTray*>(self)->ask_for_host();
      },
      this, nullptr);
}

// A watcher without a host shows nothing: the item counts as on screen only
// while the watcher says that a host is registered.
void StatusNotifierTray::ask_for_host() {
  if (!bus_) return;
  g_dbus_connection_call(
      bus_, watcher_name, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<TrayCall> call(static_cast<TrayCall*>(p));
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        bool hosted = false;
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          hosted = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          if (value) g_variant_unref(value);
          g_variant_unref(reply);
        }
        if (*call->alive) call->tray->hosted_ = hosted;
      },
      new TrayCall{alive_, this});
}

void StatusNotifierTray::register_with_watcher() {
  if (!bus_) return;
  g_dbus_connection_call(
      bus_, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer p) {
        std::unique_ptr<TrayCall> call(static_cast<TrayCall*>(p));
        GError* raw = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
        GErrorPtr error(raw);
        if (!reply) return;
        g_variant_unref(reply);
        if (*call->alive) call->tray->ask_for_host();
      },
      new TrayCall{alive_, this});
}

StatusNotifierTray::~StatusNotifierTray() {
  *alive_ = false;
  if (host_signal_id_) g_dbus_connection_signal_unsubscribe(bus_, host_signal_id_);
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (menu_server_) g_object_unref(menu_server_);
  if (icon_pixmap_) g_variant_unref(icon_pixmap_);
  if (bus_) g_object_unref(bus_);
}

void StatusNotifierTray::append_menu_items(DbusmenuMenuitem* parent, const Menu& menu) {
  for (auto& entry : menu) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == MenuItemKind::separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
    } else {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(entry.label).c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
      if (entry.kind == MenuItemKind::check) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
        dbusmenu_menuitem_property_set_int(
            item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
            entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      }
      if (entry.kind == MenuItemKind::submenu) {
        // Children make it a submenu for the host.
        append_menu_items(item, entry.items);
      } else {
        g_object_set_data_full(G_OBJECT(item), "ostrel-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer self) {
                           auto* tray = static_cast<StatusNotifierTray*>(self);
                           auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "ostrel-id"));
                           if (tray->options_.on_menu && id) tray->options_.on_menu(id);
                         }),
                         this);
      }
    }
    dbusmenu_menuitem_child_append(parent, item);
    g_object_unref(item);
  }
}

Status StatusNotifierTray::set_menu(const Menu& menu) {
  options_.menu = menu;
  if (!menu_server_) return {};
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  append_menu_items(root, menu);
  dbusmenu_server_set_root(menu_server_, root);
  g_object_unref(root);
  return {};
}

Status StatusNotifierTray::set_visible(bool visible) {
  if (visible_ == visible) return {};
  visible_ = visible;
  emit("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
  return {};
}

Status StatusNotifierTray::set_badge(const std::string& text, const std::string& tooltip_line) {
  if (text != badge_) {
    badge_ = text;
    GVariant* pixmap = pixmap_from_png(options_.icon.png, badge_);
    if (icon_pixmap_) g_variant_unref(icon_pixmap_);
    icon_pixmap_ = pixmap;
    emit("NewIcon", nullptr);
  }
  if (tooltip_line != tooltip_line_) {
    tooltip_line_ = tooltip_line;
    emit("NewToolTip", nullptr);
  }
  return {};
}

void StatusNotifierTray::emit(const char* signal, GVariant* args) {
  if (!bus_) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, item_path, "org.kde.StatusNotifierItem", signal, args, nullptr);
}

// The hosts that call ContextMenu expect the item to show its own menu.
void StatusNotifierTray::fill_popup(GtkWidget* menu, const Menu& entries) {
  for (auto& entry : entries) {
    GtkWidget* item = nullptr;
    if (entry.kind == MenuItemKind::separator) {
      item = gtk_separator_menu_item_new();
    } else if (entry.kind == MenuItemKind::check) {
      item = gtk_check_menu_item_new_with_label(entry.label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    } else {
      item = gtk_menu_item_new_with_label(entry.label.c_str());
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuItemKind::submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill_popup(submenu, entry.items);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else if (entry.kind != MenuItemKind::separator) {
      struct Choice {
        std::shared_ptr<bool> alive;
        StatusNotifierTray* tray;
        std::string id;
      };
      auto* choice = new Choice{alive_, this, entry.id};
      g_signal_connect_data(
          item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
            auto* c = static_cast<Choice*>(p);
            if (*c->alive && c->tray->options_.on_menu) c->tray->options_.on_menu(c->id);
          }),
          choice, [](gpointer p, GClosure*) { delete static_cast<Choice*>(p); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
}

void StatusNotifierTray::popup_menu(int x, int y) {
  GtkWidget* menu = gtk_menu_new();
  fill_popup(menu, options_.menu);
  gtk_widget_show_all(menu);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Destroy after the chosen item's "activate" has run.
                     g_idle_add(
                         [](gpointer w) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(w));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  // The request comes over D-Bus, not from an input event: the menu is
  // placed at the host's point on the root window, with a stand-in press so
  // that GTK can grab the pointer for it.
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_get_default_root_window();
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.window = GDK_WINDOW(g_object_ref(root));
  press->button.button = GDK_BUTTON_SECONDARY;
  press->button.time = GDK_CURRENT_TIME;
  gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, press);
  gdk_event_free(press);
}

void StatusNotifierTray::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierTray*>(data);
  std::string name = method;
  gint x = 0, y = 0;
  if (name != "Scroll") g_variant_get(parameters, "(ii)", &x, &y);
  // Answer first: the host must not wait for what the click sets off.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Activate") {
    if (self->options_.on_icon)
      self->options_.on_icon(TrayIconEvent{TrayIconEvent::Kind::click, MouseButton::left, ButtonState::up});
  } else if (name == "SecondaryActivate") {
    if (self->options_.on_icon)
      self->options_.on_icon(TrayIconEvent{TrayIconEvent::Kind::click, MouseButton::middle, ButtonState::up});
  } else if (name == "ContextMenu") {
    self->popup_menu(x, y);
  }
}

GVariant* StatusNotifierTray::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* name, GError**, gpointer data) {
  return static_cast<StatusNotifierTray*>(data)->property(name);
}

GVariant* StatusNotifierTray::property(const gchar* name) {
  std::string p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string((options_.desktop_id.empty() ? options_.id : options_.desktop_id).c_str());
  if (p == "Title") return g_variant_new_string(options_.tooltip.c_str());
  if (p == "Status") return g_variant_new_string(visible_ ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string("");
  if (p == "IconPixmap") return g_variant_ref(icon_pixmap_);
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_ref(icon_pixmap_), options_.tooltip.c_str(),
                         tooltip_line_.c_str());
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(menu_path);
  return nullptr;
}

}  // namespace ostrel::platform::gtk
