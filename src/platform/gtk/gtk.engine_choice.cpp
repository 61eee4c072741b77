#include "gtk.engine_choice.h"

#include <string_view>
#include <utility>

namespace ostrel::platform::gtk {
namespace {

std::pair<Acceleration, std::string> rendering(const EngineFacts& f) {
  if (f.compositing_set_by_user) return {Acceleration::user, "the user's setting"};
  if (f.software_gl_requested) return {Acceleration::off, "software GL requested"};
  if (!f.render_node) return {Acceleration::off, "no GPU"};
  switch (f.display) {
    case DisplayKind::wayland: return {Acceleration::on, "GPU"};
    case DisplayKind::x11:
      if (!f.x11_direct_rendering) return {Acceleration::off, "X server without direct rendering"};
      return {Acceleration::on, "GPU"};
    case DisplayKind::unknown: break;
  }
  return {Acceleration::on, "engine default"};
}

std::pair<DmabufRenderer, std::string> dmabuf_renderer(const EngineFacts& f) {
  if (f.dmabuf_set_by_user) return {DmabufRenderer::user, "the user's setting"};
  if (f.software_gl_requested) return {DmabufRenderer::off, "software GL requested"};
  if (!f.render_node) return {DmabufRenderer::off, "no GPU"};
  if (f.display == DisplayKind::x11 && !f.x11_direct_rendering)
    return {DmabufRenderer::off, "X server without direct rendering"};
  if (f.dmabuf_failing_driver) return {DmabufRenderer::off, "NVIDIA driver"};
  return {DmabufRenderer::engine, "GPU"};
}

}  // namespace

bool software_gl_requested(const char* libgl_always_software, const char* gallium_driver) {
  if (libgl_always_software && *libgl_always_software) {
    std::string_view v(libgl_always_software);
    if (v != "0" && v != "false") return true;
  }
  if (gallium_driver) {
    std::string_view d(gallium_driver);
    if (d == "llvmpipe" || d == "softpipe" || d == "swr") return true;
  }
  return false;
}

EngineTuning decide_engine_tuning(const EngineFacts& facts) {
  EngineTuning t;
  auto [acceleration, reason] = rendering(facts);
  t.acceleration = acceleration;
  t.rendering_reason = std::move(reason);
  auto [renderer, renderer_reason] = dmabuf_renderer(facts);
  t.dmabuf_renderer = renderer;
  t.dmabuf_reason = std::move(renderer_reason);
  // A disk cache on a disk would keep the session's cookies there in the
  // clear: without a runtime folder in memory, the engine caches nothing.
  if (facts.runtime_folder_in_memory) {
    t.cache_model = CacheModel::web_browser;
    t.disk_cache = DiskCache::runtime_folder;
  }
  return t;
}

std::string engine_tuning_line(const EngineTuning& t) {
  std::string line = "[ostrel] engine: hardware acceleration ";
  line += t.acceleration == Acceleration::on ? "on" : t.acceleration == Acceleration::off ? "off" : "as set";
  line += " (" + t.rendering_reason + "), DMA-BUF renderer ";
  line += t.dmabuf_renderer == DmabufRenderer::off      ? "off"
          : t.dmabuf_renderer == DmabufRenderer::engine ? "left to the engine"
                                                        : "as set";
  line += " (" + t.dmabuf_reason + "), cache model ";
  line += t.cache_model == CacheModel::web_browser ? "web browser" : "document viewer";
  line += t.disk_cache == DiskCache::runtime_folder ? " (disk cache in the runtime folder)"
                                                    : " (no disk cache: no runtime folder in memory)";
  line += t.back_forward_cache ? ", back-forward cache on" : ", back-forward cache off";
  return line;
}

}  // namespace ostrel::platform::gtk
