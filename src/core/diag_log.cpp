#include "diag_log.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace ostrel {
namespace {

std::mutex sink_mutex;
std::shared_ptr<std::function<void(const std::string&)>> sink;

}  // namespace

void log_line(std::string line) {
  // One line each, whatever an error text carries.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  std::shared_ptr<std::function<void(const std::string&)>> target;
  {
    std::lock_guard lock(sink_mutex);
    target = sink;
  }
  if (target) return (*target)(line);
  // One write per line keeps lines from different threads whole.
  std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
}

void set_log_sink(std::function<void(const std::string&)> s) {
  std::lock_guard lock(sink_mutex);
  sink = s ? std::make_shared<std::function<void(const std::string&)>>(std::move(s)) : nullptr;
}

}  // namespace ostrel
