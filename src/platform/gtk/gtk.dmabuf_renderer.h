// WebKitGTK's DMA-BUF renderer leaves the window blank with some graphics
// drivers (NVIDIA's proprietary one above all). Whether such a driver is
// loaded is one of the facts the engine tuning decides the renderer from.
#pragma once

#include <filesystem>

namespace ostrel::platform::gtk {

inline constexpr const char* dmabuf_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// The driver known to fail is loaded (looked up below `root`, "/" normally).
bool dmabuf_failing_driver_loaded(const std::filesystem::path& root = "/");

}  // namespace ostrel::platform::gtk
