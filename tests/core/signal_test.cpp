#include "core/signal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
namespace {

TEST(Signal, ListenersHearInConnectOrderUntilDisconnected) {
  Signal<std::string_view> said;
  std::vector<std::string> heard;
  auto first = said.connect([&](std::string_view text) { heard.push_back("a:" + std::string(text)); });
  said.connect([&](std::string_view text) { heard.push_back("b:" + std::string(text)); });
  said("one");
  said.disconnect(first);
  said.disconnect(12345);  // unknown ids are ignored
  said("two");
  EXPECT_EQ(heard, (std::vector<std::string>{"a:one", "b:one", "b:two"}));
}

TEST(Signal, ListenerMayConnectAndDisconnectFromInsideWithoutDeadlock) {
  Signal<> ping;
  int once = 0, later = 0;
  std::uint64_t self = 0;
  self = ping.connect([&] {
    ++once;
    ping.disconnect(self);
    ping.connect([&] { ++later; });
  });
  ping();  // the listener added now is heard from the next raise on
  ping();
  EXPECT_EQ(once, 1);
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace ostrel
