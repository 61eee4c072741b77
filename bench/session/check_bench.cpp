// The cost of one save check when nothing changed: the background save
// loop's work every 5 seconds with 300 unchanged service cookies in the web
// view and the same 300 in the cookie file. Runs the real save over the
// in-memory backend (its UI thread answers the cookie listing) and prints
// the median CPU time of the whole process per check, and the wall time;
// then the loop's step where the engine reports cookie changes and none came.
//
//   session_check_bench [checks]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ostrel-base/session.h"
#include "ostrel/build_config.h"
#include "platform/app.h"
#include "support/fake_backend.h"
#include "core/process_id.h"
#include "core/timing.h"
#include "tray-base/state.h"

namespace fs = std::filesystem;
using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<platform::EngineCookie> three_hundred_cookies() {
  std::vector<platform::EngineCookie> jar;
  const std::string domain = "." + std::string(build_config::service_domain);
  for (int i = 0; i < 300; ++i) {
    platform::EngineCookie c;
    c.name = i == 0 ? std::string(build_config::auth_cookie_webauth) : "cookie-" + std::to_string(i);
    c.value = std::string(120, static_cast<char>('a' + i % 26));
    c.domain = domain;
    c.path = "/";
    c.expires = 1800000000 + i;
    c.secure = true;
    c.http_only = i % 2 == 0;
    c.same_site = platform::SameSite::lax;
    jar.push_back(std::move(c));
  }
  return jar;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const auto root = fs::temp_directory_path() / ("ostrel-check-bench-" + std::to_string(current_process_id()));
  fs::create_directories(root / "roaming");
  auto backend = std::make_unique<ostrel::testing::FakeBackend>();
  auto* fake = backend.get();
  fake->roaming = root / "roaming";
  platform::AppBuilder builder;
  builder.identifier("bench.ostrel");
  auto app = builder.build(std::move(backend));
  base::Shell shell;
  if (!app) return std::fprintf(stderr, "app: %s\n", app.message().c_str()), 1;
  if (auto ready = tray_base::init_tray_base(**app, shell.tray, tray_base::TrayBaseConfig{}); !ready)
    return std::fprintf(stderr, "settings: %s\n", ready.message().c_str()), 1;
  platform::WindowOptions options;
  options.label = "main";
  auto window = (*app)->create_window(options);
  if (!window) return std::fprintf(stderr, "window: %s\n", window.message().c_str()), 1;
  {
    auto main = fake->window("main");
    std::lock_guard lock(main->mutex);
    main->jar = three_hundred_cookies();
  }
  // The first save writes the file; every later one finds nothing changed.
  if (auto saved = base::save_session(**app, shell, *window); !saved)
    return std::fprintf(stderr, "save: %s\n", saved.message().c_str()), 1;
  const auto written = fs::last_write_time(root / "roaming" / "bench.ostrel" / "cookies.json");

  std::vector<double> cpu, wall;
  for (int i = 0; i < checks; ++i) {
    double c0 = cpu_ms();
    auto w0 = Clock::now();
    auto saved = base::save_session(**app, shell, *window);
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
    cpu.push_back(cpu_ms() - c0);
    if (!saved) return std::fprintf(stderr, "save: %s\n", saved.message().c_str()), 1;
  }
  bool rewritten = fs::last_write_time(root / "roaming" / "bench.ostrel" / "cookies.json") != written;
  std::printf("one unchanged save check, 300 cookies, median of %d: CPU %.3f ms, wall %.3f ms, file %s\n", checks,
              median(cpu), median(wall), rewritten ? "REWRITTEN" : "not rewritten");

  // The same checks where the engine reports cookie changes and none came:
  // the loop asks the watch and reads nothing.
  auto& watch = shell.session.cookie_watch;
  watch.set_notices(true);
  watch.checked(watch.begin_check(), std::nullopt, now_unix_seconds());
  auto readings = [&] {
    auto main = fake->window("main");
    std::lock_guard lock(main->mutex);
    return std::count(main->calls.begin(), main->calls.end(), "get_cookies");
  };
  const auto read_before = readings();
  cpu.clear();
  for (int i = 0; i < checks; ++i) {
    double c0 = cpu_ms();
    if (watch.check_due(now_unix_seconds())) (void)base::save_session(**app, shell, *window);
    cpu.push_back(cpu_ms() - c0);
  }
  std::printf("the same with change notices and no change: CPU %.4f ms, cookie readings %ld\n", median(cpu),
              static_cast<long>(readings() - read_before));
  shell.tray.quitting.store(true);
  fake->drain();
  app->reset();
  fs::remove_all(root);
  return 0;
}
