// The watch over the system's own network list: the manager made through
// COM takes the sink, tells the connectivity, and lets the sink go again,
// and with it the callbacks the watch was given.
// (The order and thread of its events are held to by the program test over
// the stand-in list, which can change the connectivity.)
#include <gtest/gtest.h>

#include <objbase.h>

#include <memory>

#include "win32.network_watch.h"

namespace ostrel::win32_test {
namespace {

using platform::win32::NetworkWatch;

TEST(NetworkWatch, TheSystemListTakesTheSinkAndLetsItGo) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> callbacks = held;
    auto watch = NetworkWatch::start([held](std::function<void()>) { return ok(); }, [](NLM_CONNECTIVITY) {});
    held.reset();
    ASSERT_TRUE(watch) << watch.message();
    const int every_flag = 0x773;  // the NLM_CONNECTIVITY flags there are
    EXPECT_EQ((*watch)->connectivity() & ~every_flag, 0) << (*watch)->connectivity();
    watch->reset();  // unadvises before the apartment goes
    EXPECT_TRUE(callbacks.expired()) << "the list let the sink go, and the sink what it held";
  }
  CoUninitialize();
}

}  // namespace
}  // namespace ostrel::win32_test
