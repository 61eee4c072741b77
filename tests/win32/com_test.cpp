// The COM objects the backend hands to the system (event handlers, the
// network list's sink): what QueryInterface answers, the reference count,
// and that the last Release frees the object with everything it holds.
#include <gtest/gtest.h>

#include <memory>

#include "win32.com.h"

namespace ostrel::win32_test {
namespace {

using platform::win32::ComPtr;
using platform::win32::make_handler;

// A handler interface of the shape WebView2's handlers have.
struct ITestHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(int value) = 0;
};
const IID iid_test_handler = {0x5c0b4c3e, 0x2f1d, 0x4b7a, {0x9e, 0x61, 0x0d, 0x3a, 0x8f, 0x42, 0x17, 0xc6}};
const IID iid_other = {0x5c0b4c3f, 0x2f1d, 0x4b7a, {0x9e, 0x61, 0x0d, 0x3a, 0x8f, 0x42, 0x17, 0xc6}};

TEST(ComObject, AnswersItsInterfacesCountsReferencesAndFreesWhatItHoldsWithTheLast) {
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  ComPtr<ITestHandler> handler = make_handler<ITestHandler, iid_test_handler>([held](int value) {
    *held += value;
    return value < 0 ? E_INVALIDARG : S_OK;
  });
  held.reset();
  ASSERT_TRUE(handler);

  EXPECT_EQ(handler->Invoke(2), S_OK);
  EXPECT_EQ(handler->Invoke(-1), E_INVALIDARG);
  EXPECT_EQ(*watch.lock(), 1);

  // The pointer holds the only reference: one more, and back.
  EXPECT_EQ(handler->AddRef(), 2u);
  EXPECT_EQ(handler->Release(), 1u);

  struct Case {
    const IID* iid;
    HRESULT result;
  };
  for (const Case& c : {Case{&IID_IUnknown, S_OK}, Case{&iid_test_handler, S_OK}, Case{&iid_other, E_NOINTERFACE}}) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(*c.iid, &out), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(out, static_cast<void*>(handler.Get())) << "one object behind every interface";
      EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u) << "the answer carried a reference";
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  // A second owner, as the system keeps one: the object lives until both let go.
  ComPtr<ITestHandler> system = handler;
  handler.Reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(system->Invoke(1), S_OK);
  system.Reset();
  EXPECT_TRUE(watch.expired()) << "the last Release frees the handler and its function";
}

}  // namespace
}  // namespace ostrel::win32_test
