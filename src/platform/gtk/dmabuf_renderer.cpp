#include "dmabuf_renderer.h"

#include <system_error>

namespace ostrel::platform {

bool dmabuf_failing_driver_loaded(const std::filesystem::path& root) {
  std::error_code ec;
  // The proprietary driver's kernel module publishes its version here; the
  // open nouveau driver does not.
  return std::filesystem::exists(root / "proc/driver/nvidia/version", ec);
}

std::optional<std::string> dmabuf_workaround(bool variable_set_by_user, bool failing_driver) {
  if (variable_set_by_user || !failing_driver) return std::nullopt;
  return std::string("[ostrel] NVIDIA driver: web view DMA-BUF renderer off (") + dmabuf_variable + "=1)";
}

}  // namespace ostrel::platform
