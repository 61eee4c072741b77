// A GtkWindow holding one WebKitWebView with its own website data manager.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <set>

#include "../backend.h"

namespace ostrel::platform::gtk {

class GtkBackend;
class FindBar;

class GtkWebWindow : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  static Result<std::shared_ptr<Window>> create(GtkBackend& backend, const WindowOptions& options);
  ~GtkWebWindow() override;

  const std::string& label() const override { return options_.label; }
  Status show() override;
  Status hide() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Result<bool> is_maximized() override;
  Status set_focus() override;
  Status set_always_on_top(bool on) override;
  Status set_decorations(bool on) override;
  Status set_shadow(bool on) override;
  Status set_background_color(Rgba color) override;
  Status set_webview_background_color(Rgba color) override;
  Status destroy() override;
  Status set_opacity(double value) override;
  Status bring_to_front() override;
  void* native_handle() override { return window_; }

  Status navigate(const std::string& url) override;
  Status eval(const std::string& script) override;
  Status set_zoom(double factor) override;
  Status print() override;
  Status find_in_page(FindStep step) override;
  Status go_back() override;
  Status set_title(const std::string& text) override;
  Status set_spell_checking_languages(const std::vector<std::string>& languages) override;
  Status go_forward() override;
  void get_cookies(std::function<void(Result<std::vector<EngineCookie>>)> done) override;
  void set_cookies(std::vector<CookieToSet> cookies, std::function<void(CookieSetOutcome)> done) override;
  void delete_cookie(const EngineCookie& cookie, std::function<void(Status)> done) override;
  void clear_browsing_data(std::function<void(Status)> done) override;
  bool reports_cookie_changes() const override { return true; }

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }
  const WindowOptions& options() const { return options_; }

 private:
  GtkWebWindow(GtkBackend& backend, WindowOptions options);
  Status build();
  Status alive(const char* what) const;
  void trust_test_certificate();

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer);
  static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer);
  static void on_mouse_target(WebKitWebView*, WebKitHitTestResult*, guint, gpointer);
  static void on_title(WebKitWebView*, GParamSpec*, gpointer);
  static void on_cookies_changed(WebKitCookieManager*, gpointer);
  static void on_destroyed(GtkWidget*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  GtkBackend& backend_;
  WindowOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebsiteDataManager* data_manager_ = nullptr;
  GtkCssProvider* background_css_ = nullptr;
  FindBar* find_bar_ = nullptr;  // owned by the widget tree; gone with window_
  gulong download_handler_ = 0;
  // Loads that ended in a policy interruption (attachments, cancelled
  // chrome actions): their "finished" is no page load.
  bool load_interrupted_ = false;
  bool pointer_over_content_ = false;  // link, image, media or editable under the pointer
  // A press on the bar's drag area, held: the window moves once the pointer
  // has moved past the drag threshold, so that a double-click stays a click.
  struct HeldPress {
    gint button;
    gdouble x_root, y_root;
  };
  std::optional<HeldPress> held_press_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ostrel::platform::gtk
