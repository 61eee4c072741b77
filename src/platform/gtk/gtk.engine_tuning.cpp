#include "gtk.engine_tuning.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "gtk.dmabuf_renderer.h"
#include "gtk.engine_folders.h"

namespace ostrel::platform::gtk {
namespace {

bool render_node_opens() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind("renderD", 0) != 0) continue;
    int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}

}  // namespace

EngineFacts gather_engine_facts() {
  EngineFacts f;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    f.display = DisplayKind::x11;
    int opcode = 0, event = 0, error = 0;
    f.x11_direct_rendering = XQueryExtension(GDK_DISPLAY_XDISPLAY(display), "DRI3", &opcode, &event, &error) != 0;
  }
#ifdef GDK_WINDOWING_WAYLAND
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) f.display = DisplayKind::wayland;
#endif
  f.render_node = render_node_opens();
  f.software_gl_requested = software_gl_requested(g_getenv("LIBGL_ALWAYS_SOFTWARE"), g_getenv("GALLIUM_DRIVER"));
  f.runtime_folder_in_memory = memory_runtime_folder().has_value();
  f.compositing_set_by_user =
      g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE") != nullptr || g_getenv("WEBKIT_FORCE_COMPOSITING_MODE") != nullptr;
  f.dmabuf_set_by_user = g_getenv(dmabuf_variable) != nullptr;
  f.dmabuf_failing_driver = dmabuf_failing_driver_loaded();
  return f;
}

void apply_engine_tuning(const EngineTuning& t, WebKitWebContext* context, WebKitSettings* settings) {
  if (t.acceleration == Acceleration::off)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_context_set_cache_model(context, t.cache_model == CacheModel::document_viewer
                                                  ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                                  : WEBKIT_CACHE_MODEL_WEB_BROWSER);
  webkit_settings_set_enable_page_cache(settings, t.back_forward_cache);
}

}  // namespace ostrel::platform::gtk
