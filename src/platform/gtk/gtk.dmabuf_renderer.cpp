#include "gtk.dmabuf_renderer.h"

#include <system_error>

namespace ostrel::platform::gtk {

bool dmabuf_failing_driver_loaded(const std::filesystem::path& root) {
  std::error_code ec;
  // The proprietary driver's kernel module publishes its version here; the
  // open nouveau driver does not.
  return std::filesystem::exists(root / "proc/driver/nvidia/version", ec);
}

}  // namespace ostrel::platform::gtk
