#include "timing.h"

#include <memory>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

struct Hooks {
  std::mutex mutex;
  std::shared_ptr<std::function<void(std::chrono::milliseconds)>> sleeper;
  std::shared_ptr<std::function<std::int64_t()>> clock;
};

// Never destroyed: a detached thread on its way into a sleep (a periodic
// update check's) may read them while the process's static destructors run.
Hooks& hooks() {
  static auto* const all = new Hooks();
  return *all;
}

}  // namespace

void sleep_for(std::chrono::milliseconds duration) {
  std::shared_ptr<std::function<void(std::chrono::milliseconds)>> hook;
  {
    std::lock_guard lock(hooks().mutex);
    hook = hooks().sleeper;
  }
  if (hook) return (*hook)(duration);
  std::this_thread::sleep_for(duration);
}

std::int64_t now_unix_seconds() {
  std::shared_ptr<std::function<std::int64_t()>> hook;
  {
    std::lock_guard lock(hooks().mutex);
    hook = hooks().clock;
  }
  if (hook) return (*hook)();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t steady_milliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void set_sleeper(std::function<void(std::chrono::milliseconds)> sleeper) {
  std::lock_guard lock(hooks().mutex);
  hooks().sleeper = sleeper ? std::make_shared<decltype(sleeper)>(std::move(sleeper)) : nullptr;
}

void set_clock(std::function<std::int64_t()> clock) {
  std::lock_guard lock(hooks().mutex);
  hooks().clock = clock ? std::make_shared<decltype(clock)>(std::move(clock)) : nullptr;
}

}  // namespace ostrel
