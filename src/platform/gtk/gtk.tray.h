// The tray icon as a StatusNotifierItem on the session bus, its menu
// exported with libdbusmenu. Activate (a left click on most hosts) is a
// click on the icon; ContextMenu pops the same menu up locally.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>

#include <memory>

#include "../backend.h"

namespace ostrel::platform::gtk {

class StatusNotifierTray : public Tray {
 public:
  static Result<std::shared_ptr<Tray>> create(const TrayOptions& options);
  ~StatusNotifierTray() override;

  const std::string& id() const override { return options_.id; }
  Status set_menu(const Menu& menu) override;
  Status set_visible(bool visible) override;
  Status set_badge(const std::string& text, const std::string& tooltip_line) override;
  bool shown_by_host() const override { return hosted_; }

 private:
  explicit StatusNotifierTray(TrayOptions options);
  void export_on_bus();
  void register_with_watcher();
  void ask_for_host();
  void popup_menu(int x, int y);
  void fill_popup(GtkWidget* menu, const Menu& entries);
  void append_menu_items(DbusmenuMenuitem* parent, const Menu& menu);
  GVariant* property(const gchar* name);
  void emit(const char* signal, GVariant* args);

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        GDBusMethodInvocation*, gpointer);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                   gpointer);

  TrayOptions options_;
  bool visible_ = true;
  bool hosted_ = false;  // a watcher runs and some host shows its items
  guint host_signal_id_ = 0;
  std::string bus_name_;
  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0;
  guint name_id_ = 0;
  guint watch_id_ = 0;
  DbusmenuServer* menu_server_ = nullptr;
  GVariant* icon_pixmap_ = nullptr;  // a(iiay), kept floating-free
  std::string badge_;
  std::string tooltip_line_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ostrel::platform::gtk
