// The driver with which the DMA-BUF renderer fails, found by what it publishes.
#include "platform/gtk/gtk.dmabuf_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace ostrel::platform::gtk {
namespace {

TEST(DmabufRenderer, FindsTheProprietaryDriverByItsProcEntry) {
  auto root = std::filesystem::temp_directory_path() / ("ostrel-dmabuf-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "proc/driver");
  EXPECT_FALSE(dmabuf_failing_driver_loaded(root));
  std::filesystem::create_directories(root / "proc/driver/nvidia");
  std::ofstream(root / "proc/driver/nvidia/version") << "NVRM version: 550.00\n";
  EXPECT_TRUE(dmabuf_failing_driver_loaded(root));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace ostrel::platform::gtk
