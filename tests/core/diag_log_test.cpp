#include "core/diag_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ostrel;

namespace {

class DiagLog : public ::testing::Test {
 protected:
  void SetUp() override {
    set_log_sink([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override { set_log_sink(nullptr); }

  std::vector<std::string> lines;
};

TEST_F(DiagLog, AFailureIsOneLineNamingWhatFailedAndSuccessIsSilent) {
  log_failure(Status(), "[window] show");
  log_failure(Result<int>(3), "[window] zoom");
  EXPECT_TRUE(lines.empty()) << lines.front();

  log_failure(Status(make_error(ErrorKind::unavailable, "show: the window is destroyed")), "[window] show");
  log_failure(Result<int>(make_error("first\nsecond")), "[settings] save");
  EXPECT_EQ(lines, (std::vector<std::string>{"[window] show: show: the window is destroyed",
                                             "[settings] save: first second"}));
}

}  // namespace
