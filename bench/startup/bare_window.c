/* The engine's floor for the start-up benchmark: one WebKitGTK window with
 * nothing of the program's, software rendering (no GL, no DMA-BUF renderer),
 * the engine's defaults otherwise. It keeps its cookies in a file of its
 * data folder, so a second start carries the first one's session, as a
 * browser's does. With OSTREL_STARTUP_TRACE set it logs its steps as our
 * program does, on the same clock, so the benchmark lines them up. Built for
 * the benchmark only; never installed.
 *
 *   bare-window URL CERTIFICATE   (trusted for the host names it carries)
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean tracing;

static void mark(const char* step) {
  if (tracing) g_printerr("[ostrel] startup: %s at %" G_GINT64_FORMAT " ms\n", step, g_get_monotonic_time() / 1000);
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  static const char* const names[] = {"load started", "load redirected", "load committed", "load finished"};
  mark(names[event]);
}

static gboolean quit(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static void trust(WebKitWebContext* context, const char* pem) {
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(pem, NULL);
  if (!certificate) return;
  GPtrArray* names = g_tls_certificate_get_dns_names(certificate);
  for (guint i = 0; names && i < names->len; ++i) {
    gsize size = 0;
    const char* data = g_bytes_get_data(g_ptr_array_index(names, i), &size);
    char* host = g_strndup(data, size);
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
    g_free(host);
  }
  if (names) g_ptr_array_unref(names);
  g_object_unref(certificate);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    g_printerr("usage: %s URL CERTIFICATE\n", argv[0]);
    return 2;
  }
  const char* trace = g_getenv("OSTREL_STARTUP_TRACE");
  tracing = trace && *trace && g_strcmp0(trace, "0") != 0;
  mark("main");
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  gtk_init(&argc, &argv);
  mark("display open");
  char* data = g_build_filename(g_get_user_data_dir(), "bare-window", NULL);
  char* cache = g_build_filename(g_get_user_cache_dir(), "bare-window", NULL);
  char* cookies = g_build_filename(data, "cookies.sqlite", NULL);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager), cookies,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  trust(context, argv[2]);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_unix_signal_add(SIGTERM, quit, NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  mark("service load requested");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_free(cookies);
  g_free(cache);
  g_free(data);
  return 0;
}
