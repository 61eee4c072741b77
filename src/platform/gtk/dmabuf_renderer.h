// WebKitGTK's DMA-BUF renderer leaves the window blank with some graphics
// drivers (NVIDIA's proprietary one above all). Where such a driver is
// loaded, the renderer is switched off before the first web view, unless the
// user has set the engine's variable either way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::platform {

inline constexpr const char* dmabuf_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// The driver known to fail is loaded (looked up below `root`, "/" normally).
bool dmabuf_failing_driver_loaded(const std::filesystem::path& root = "/");

// The log line when the renderer is to be switched off, nothing otherwise.
std::optional<std::string> dmabuf_workaround(bool variable_set_by_user, bool failing_driver);

}  // namespace ostrel::platform
