// The watch over the system's own network list: the manager made through
// COM takes the sink, tells the connectivity, and lets the sink go again.
// (The order and thread of its events are held to by the program test over
// the stand-in list, which can change the connectivity.)
#include <gtest/gtest.h>

#include <objbase.h>

#include "win32.network_watch.h"

namespace ostrel::win32_test {
namespace {

using platform::win32::NetworkWatch;

TEST(NetworkWatch, TheSystemListTakesTheSinkAndLetsItGo) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    auto watch = NetworkWatch::start([](std::function<void()>) { return ok(); }, [](NLM_CONNECTIVITY) {});
    ASSERT_TRUE(watch) << watch.message();
    const int every_flag = 0x773;  // the NLM_CONNECTIVITY flags there are
    EXPECT_EQ((*watch)->connectivity() & ~every_flag, 0) << (*watch)->connectivity();
    watch->reset();  // unadvises before the apartment goes
  }
  CoUninitialize();
}

}  // namespace
}  // namespace ostrel::win32_test
