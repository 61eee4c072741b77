// The DMA-BUF renderer workaround: only with the failing driver loaded, and
// never over the user's own choice.
#include "platform/gtk/dmabuf_renderer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace ostrel::platform {
namespace {

TEST(DmabufRenderer, OffOnlyWithTheFailingDriverAndNoChoiceOfTheUser) {
  struct Case {
    bool user_set, driver, off;
  } cases[] = {{false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
  for (const auto& c : cases) {
    auto line = dmabuf_workaround(c.user_set, c.driver);
    EXPECT_EQ(line.has_value(), c.off) << c.user_set << c.driver;
    if (line) {
      EXPECT_EQ(line->rfind("[ostrel] ", 0), 0u) << *line;
    }
  }
}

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
}  // namespace ostrel::platform
