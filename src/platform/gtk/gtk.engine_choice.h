// How the web engine is set up for one long-lived mail window, decided from
// what the backend finds out about the machine. The backend gathers the
// facts, applies the choices and logs the one line that names them.
#pragma once

#include <string>

namespace ostrel::platform::gtk {

enum class DisplayKind { unknown, x11, wayland };

struct EngineFacts {
  DisplayKind display = DisplayKind::unknown;
  // The X server offers direct rendering to clients (DRI3). Virtual servers
  // such as Xvfb and VNC servers do not: everything is drawn in software.
  bool x11_direct_rendering = false;
  // A GPU render node (/dev/dri/renderD*) can be opened.
  bool render_node = false;
  // The user asked the GL library for software rendering.
  bool software_gl_requested = false;
  // The user set the engine's own compositing switch; it is left alone.
  bool compositing_set_by_user = false;
  // The user's runtime folder is theirs alone and lives in memory: what is
  // kept there never reaches a disk and is gone at logout.
  bool runtime_folder_in_memory = false;
  // The user set the engine's DMA-BUF renderer switch, either way; it is left alone.
  bool dmabuf_set_by_user = false;
  // A graphics driver is loaded with which that renderer leaves the window blank.
  bool dmabuf_failing_driver = false;
};

// on: the engine's default, compositing on the GPU; off: never composited,
// since a software GL would only emulate the GPU at a cost; user: untouched.
enum class Acceleration { on, off, user };
// engine: the engine's own choice; off: switched off before the first web
// view, where drawing is done in software anyway and the renderer would only
// add a GPU path that is emulated, or where the driver fails it; user: untouched.
enum class DmabufRenderer { engine, off, user };
enum class CacheModel { document_viewer, web_browser };
// The engine's disk cache keeps every cached response with its headers,
// Set-Cookie included: a copy of the session in the clear. It lives in the
// memory-backed runtime folder, or nowhere.
enum class DiskCache { runtime_folder, none };

struct EngineTuning {
  Acceleration acceleration = Acceleration::on;
  std::string rendering_reason;  // why, in a few words
  DmabufRenderer dmabuf_renderer = DmabufRenderer::engine;
  std::string dmabuf_reason;
  CacheModel cache_model = CacheModel::document_viewer;
  DiskCache disk_cache = DiskCache::none;
  // Pages left behind kept alive for going back: a single-page mail window
  // never goes back to them.
  bool back_forward_cache = false;
};

// From the GL library's variables (null when unset): LIBGL_ALWAYS_SOFTWARE
// set to anything but "0"/"false", or a software Gallium driver named.
bool software_gl_requested(const char* libgl_always_software, const char* gallium_driver);

EngineTuning decide_engine_tuning(const EngineFacts& facts);

// "[ostrel] engine: ..." naming every choice.
std::string engine_tuning_line(const EngineTuning& tuning);

}  // namespace ostrel::platform::gtk
