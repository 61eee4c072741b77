// The ends of navigations a test asked for: the next navigations to an
// address fail with a web error status, or answer with an HTTP status, as
// the runtime reports them in NavigationCompleted.
#include <deque>
#include <map>
#include <mutex>

#include "standin.h"

namespace standin {
namespace {

std::mutex outcomes_mutex;
std::map<std::wstring, std::deque<NavigationEnd>> outcomes;

}  // namespace

NavigationEnd take_navigation_end(const std::wstring& uri) {
  std::lock_guard lock(outcomes_mutex);
  auto found = outcomes.find(uri);
  if (found == outcomes.end() || found->second.empty()) return {};
  NavigationEnd end = found->second.front();
  found->second.pop_front();
  return end;
}

bool navigation_outcome_command(const std::vector<std::string>& words) {
  if (words.empty() || words[0] != "navigation-outcome") return false;
  if (words.size() < 4 || (words[2] != "status" && words[2] != "error")) {
    record("navigation-outcome: expected URL status|error N [times]");
    return true;
  }
  NavigationEnd end;
  int value = std::stoi(words[3]);
  if (words[2] == "status") {
    end.http_status = value;
    // The runtime counts an HTTP error status as no success.
    end.success = value < 400;
  } else {
    end.success = false;
    end.web_error = value;
    end.http_status = 0;
  }
  int times = words.size() > 4 ? std::stoi(words[4]) : 1;
  {
    std::lock_guard lock(outcomes_mutex);
    auto& queue = outcomes[widen(words[1])];
    for (int i = 0; i < times; ++i) queue.push_back(end);
  }
  record("navigation-outcome " + words[1] + " " + words[2] + " " + words[3] + " x" + std::to_string(times));
  return true;
}

}  // namespace standin
