#include "win32.pre_exit.h"

#include <mutex>
#include <vector>

namespace ostrel::platform::win32 {

namespace {
std::mutex steps_mutex;
std::vector<std::function<void()>>& steps() {
  static std::vector<std::function<void()>> list;
  return list;
}
}  // namespace

void add_pre_exit_cleanup(std::function<void()> step) {
  std::lock_guard lock(steps_mutex);
  steps().push_back(std::move(step));
}

void run_pre_exit_cleanup() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard lock(steps_mutex);
    taken.swap(steps());
  }
  for (auto& step : taken) step();
}

}  // namespace ostrel::platform::win32
