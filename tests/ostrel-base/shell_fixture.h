// A real App over the fake backend, a private data folder, captured log
// lines and a sleeper that never sleeps for real.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/diag_log.h"
#include "ostrel-base/shell.h"
#include "platform/app.h"
#include "support/fake_backend.h"
#include "core/process_id.h"
#include "core/timing.h"
#include "tray-base/state.h"

namespace ostrel::base::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Polls for up to 10 s of real time; waiting is fine, sleeping in place of work is not.
inline bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// Sleeps are recorded and return at once, except the 5 s save interval and
// the 24 h update interval, which park the sleeping thread until teardown so
// that loops do not spin.
class FakeSleeper {
 public:
  std::vector<std::chrono::milliseconds> slept() {
    std::lock_guard l(state_->mutex);
    return state_->slept;
  }
  // Runs on every sleep; returns true to park the thread.
  void set_policy(std::function<bool(std::chrono::milliseconds)> policy) {
    std::lock_guard l(state_->mutex);
    state_->policy = std::move(policy);
  }
  void install() {
    auto state = state_;
    set_sleeper([state](std::chrono::milliseconds d) {
      std::unique_lock l(state->mutex);
      state->slept.push_back(d);
      bool park = state->policy ? state->policy(d) : (d == 5000ms || d >= 1h);
      if (!park) return;
      ++state->parked[d];
      state->cv.wait(l, [&] { return state->released && d < 1h; });
      --state->parked[d];
    });
  }
  int parked_for(std::chrono::milliseconds duration) {
    std::lock_guard l(state_->mutex);
    return state_->parked[duration];
  }
  void release() {
    {
      std::lock_guard l(state_->mutex);
      state_->released = true;
    }
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::chrono::milliseconds> slept;
    std::function<bool(std::chrono::milliseconds)> policy;
    std::map<std::chrono::milliseconds, int> parked;
    bool released = false;
  };
  // Never freed: a thread parked for a day may outlive the test.
  std::shared_ptr<State> state_{new State, [](State*) {}};
};

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("ostrel-shell-" + std::to_string(ostrel::current_process_id()) + "-" + std::to_string(counter()++));
    fs::remove_all(root);
    fs::create_directories(root / "roaming");
    set_log_sink([record = log_record](const std::string& line) {
      std::lock_guard l(record->mutex);
      record->lines.push_back(line);
    });
    sleeper.install();
  }

  void TearDown() override {
    if (app) {
      shell.tray.quitting.store(true);
      shell.tray.update_runs.stop();  // they use the application
      sleeper.release();
      auto* state = &shell.session;
      // A task's last post may have started another: the App goes only once all are still.
      bool still = false;
      for (int round = 0; round < 100 && !still; ++round) {
        if (!wait_until([&] { return state->running_tasks == 0; })) break;
        fake->drain();
        still = state->running_tasks == 0;
      }
      EXPECT_TRUE(still) << "a session task did not end";
      app.reset();
    }
    set_sleeper(nullptr);
    set_log_sink(nullptr);
    if (HasFailure()) {
      // A failure seen only on a loaded machine is read from what the program said.
      for (const auto& line : log_lines()) std::cerr << "  log: " << line << "\n";
      std::cerr << "  sleeps:";
      for (auto d : sleeper.slept()) std::cerr << ' ' << d.count();
      std::cerr << "\n";
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // Builds the App; `configure` may adjust the builder and the backend first.
  void build(std::function<void(platform::AppBuilder&, ostrel::testing::FakeBackend&)> configure = {}) {
    auto backend = std::make_unique<ostrel::testing::FakeBackend>();
    fake = backend.get();
    fake->roaming = root / "roaming";
    fake->downloads = root / "Downloads";
    platform::AppBuilder builder;
    builder.identifier("test.ostrel").opener().notifications().default_icon({"png", "ico"});
    if (configure) configure(builder, *fake);
    auto built = builder.build(std::move(backend));
    ASSERT_TRUE(built) << built.message();
    app = std::move(*built);
  }

  // The tray layer's settings state, as its set-up registers it.
  void init_settings() {
    tray_base::TrayBaseConfig config;
    config.defaults = {{"opacity", 1.0}};
    auto ready = tray_base::init_tray_base(*app, shell.tray, config);
    ASSERT_TRUE(ready) << ready.message();
  }

  fs::path data_dir() const { return root / "roaming" / "test.ostrel"; }
  fs::path cookie_file() const { return data_dir() / "cookies.json"; }
  fs::path settings_file() const { return data_dir() / "settings.json"; }

  std::vector<std::string> log_lines() {
    std::lock_guard l(log_record->mutex);
    return log_record->lines;
  }
  bool logged(const std::string& line) {
    auto lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  fs::path root;
  ostrel::testing::FakeBackend* fake = nullptr;
  std::unique_ptr<platform::App> app;
  // What the shell keeps, as run() makes it. Never freed: a thread parked
  // for a day may outlive the test and still refer to it.
  Shell& shell = *new Shell();
  FakeSleeper sleeper;
  struct LogRecord {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  // Held by the sink too: a thread of a test that has ended may still log
  // through the copy of the sink it took, after this fixture is gone.
  std::shared_ptr<LogRecord> log_record = std::make_shared<LogRecord>();

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace ostrel::base::testing
