// A running tray layer over the fake backend, with the real settings file in
// a temporary folder and the timing seam in the test's hands.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_backend.h"
#include "core/process_id.h"
#include "core/timing.h"
#include "tray-base/state.h"
#include "tray-base/tray.h"
#include "tray-base/window_state.h"

namespace tray_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ostrel::platform::App;
using ostrel::testing::FakeBackend;
using ostrel::testing::FakeWindow;
using ostrel::tray_base::tray_action_name;
using ostrel::tray_base::TrayAction;
using ostrel::tray_base::TrayBaseConfig;

// Calls of the update flow, counted by the stand-in that the tests link.
extern std::atomic<int> update_checks_started;
extern std::atomic<int> update_checks_now;

// Records every sleep; sleeps of a gated length block until released.
class Sleeper {
 public:
  static std::shared_ptr<Sleeper> install() {
    auto s = std::make_shared<Sleeper>();
    ostrel::set_sleeper([s](std::chrono::milliseconds d) { s->sleep(d); });
    return s;
  }
  void gate(std::chrono::milliseconds d) {
    std::lock_guard l(m_);
    permits_[d] = 0;
  }
  void release(std::chrono::milliseconds d) {
    {
      std::lock_guard l(m_);
      ++permits_[d];
    }
    cv_.notify_all();
  }
  void open_all() {
    {
      std::lock_guard l(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Waits (real time, bounded) until `count` sleeps of length d have begun.
  bool wait_for(std::chrono::milliseconds d, int count = 1) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, 10s, [&] { return begun(d) >= count; });
  }
  std::vector<std::chrono::milliseconds> log() {
    std::lock_guard l(m_);
    return log_;
  }
  int count(std::chrono::milliseconds d) {
    std::lock_guard l(m_);
    return begun(d);
  }

  void sleep(std::chrono::milliseconds d) {
    std::unique_lock l(m_);
    log_.push_back(d);
    cv_.notify_all();
    auto gated = permits_.find(d);
    if (gated == permits_.end()) return;
    cv_.wait(l, [&] { return open_ || permits_[d] > 0; });
    if (!open_) --permits_[d];
  }

 private:
  int begun(std::chrono::milliseconds d) {
    int n = 0;
    for (auto x : log_) n += x == d;
    return n;
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::chrono::milliseconds> log_;
  std::map<std::chrono::milliseconds, int> permits_;
  bool open_ = false;
};

inline TrayBaseConfig shell_config() {
  TrayBaseConfig c;
  c.app_name = "Ostrel Mail";
  c.extra_items = {{TrayAction::refresh, "Refresh"}, {TrayAction::sign_out, "Sign Out"}};
  c.defaults = {{"opacity", 1.0}};
  c.show_hide_items = false;
  c.always_on_top_item = false;
  return c;
}

struct StartOptions {
  TrayBaseConfig config = shell_config();
  std::vector<std::string> args{"ostrel-mail"};
  std::optional<std::string> settings_text;  // written before start
  bool facilities = false;                   // register_facilities
  bool icon = true;
  bool window = true;                     // create the main window during set-up
  std::vector<std::string> dictionaries;  // the engine's installed spelling dictionaries
};

class TrayWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    update_checks_started = 0;
    update_checks_now = 0;
    backend = nullptr;
    sleeper = Sleeper::install();
    root = fs::temp_directory_path() /
           ("ostrel-tray-" + std::to_string(ostrel::current_process_id()) + "-" + std::to_string(next_id()));
    fs::remove_all(root);
    data_dir = root / "roaming" / identifier;
    layer_ = new ostrel::tray_base::TrayBase();
  }

  void TearDown() override {
    if (backend) backend->drain();
    sleeper->open_all();
    ostrel::set_sleeper(nullptr);
    // Detached threads of the layer hold the application: keep it alive.
    static auto* graveyard = new std::vector<std::unique_ptr<App>>();
    if (app) graveyard->push_back(std::move(app));
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void start(StartOptions o = {}) {
    if (o.settings_text) {
      fs::create_directories(data_dir);
      std::ofstream(data_dir / "settings.json", std::ios::binary) << *o.settings_text;
    }
    auto fake = std::make_unique<FakeBackend>();
    fake->roaming = root / "roaming";
    fake->dictionaries = o.dictionaries;
    backend = fake.get();
    ostrel::platform::AppBuilder builder;
    builder.args(o.args).identifier(identifier);
    if (o.icon) builder.default_icon({"png-bytes", "ico-bytes"});
    auto* t = layer_;
    if (o.facilities) {
      ostrel::tray_base::register_facilities(builder, layer());  // with the window-event hook
    } else {
      builder.window_event_hook([t](App& a, ostrel::platform::Window& w, ostrel::platform::WindowEvent& e) {
        ostrel::tray_base::handle_window_event(a, *t, w, e);
      });
    }
    builder.setup([o, t](App& a) -> ostrel::Status {
      if (auto s = ostrel::tray_base::init_tray_base(a, *t, o.config); !s) return s;
      if (o.window) {
        auto w = a.create_window({.label = "main", .title = o.config.app_name});
        if (!w) return w.error();
      }
      return {};
    });
    auto built = builder.build(std::move(fake));
    ASSERT_TRUE(built.ok()) << built.message();
    app = std::move(*built);
    // Each typed event is written down as its name and a JSON text of what it carries.
    auto note = [this](std::string name, std::string payload) {
      std::lock_guard l(events_mutex);
      events.emplace_back(std::move(name), std::move(payload));
    };
    {
      auto* tray_events = &layer().events;
      tray_events->action.connect([note](TrayAction action) {
        note("tray:action", nlohmann::json(std::string(tray_action_name(action))).dump());
      });
    }
  }

  void on_ui(std::function<void()> fn) { backend->run_on_ui(std::move(fn)); }
  void settle() { backend->drain(); }
  std::shared_ptr<FakeWindow> window() { return backend->window("main"); }
  // Window operations; page scripts (host events reach pages that way) left out.
  std::vector<std::string> window_calls() {
    auto w = window();
    std::lock_guard l(w->mutex);
    std::vector<std::string> calls;
    for (auto& c : w->calls)
      if (c != "eval") calls.push_back(c);
    return calls;
  }
  void clear_window_calls() {
    auto w = window();
    std::lock_guard l(w->mutex);
    w->calls.clear();
    w->scripts.clear();
  }
  std::vector<std::pair<std::string, std::string>> take_events() {
    std::lock_guard l(events_mutex);
    return std::exchange(events, {});
  }
  std::string settings_file() {
    std::ifstream in(data_dir / "settings.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ostrel::tray_base::WindowFlags& flags() { return layer().window_flags; }

  const std::string identifier = "com.example.ostrel-tests";
  fs::path root, data_dir;
  FakeBackend* backend = nullptr;
  std::unique_ptr<App> app;
  // The tray layer's state of the current start: a fresh one per SetUp, and
  // never freed, like the applications kept in the graveyard: detached
  // threads of the layer use it.
  ostrel::tray_base::TrayBase* layer_ = nullptr;
  ostrel::tray_base::TrayBase& layer() { return *layer_; }
  std::shared_ptr<Sleeper> sleeper;
  std::mutex events_mutex;
  std::vector<std::pair<std::string, std::string>> events;

 private:
  static int next_id() {
    static std::atomic<int> id{0};
    return ++id;
  }
};

}  // namespace tray_test
