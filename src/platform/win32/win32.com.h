// Small COM helpers for the WebView2 callbacks: mingw has no wrl/event.h, so
// each completion or event handler is one instance of ComHandler around a
// std::function.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace ostrel::platform::win32 {

using Microsoft::WRL::ComPtr;

template <class Signature>
struct handler_signature;
template <class C, class... A>
struct handler_signature<HRESULT (C::*)(A...)> {
  using type = HRESULT(A...);
};

template <class I, const IID& Iid, class Signature>
class ComHandler;

template <class I, const IID& Iid, class... A>
class ComHandler<I, Iid, HRESULT(A...)> final : public I {
 public:
  explicit ComHandler(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}
  virtual ~ComHandler() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Iid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  std::atomic<ULONG> refs_{0};
  std::function<HRESULT(A...)> fn_;
};

// make_handler<ICoreWebView2XHandler, IID_ICoreWebView2XHandler>(lambda):
// a handler owned by the returned pointer (the API adds its own reference).
template <class I, const IID& Iid, class F>
ComPtr<I> make_handler(F fn) {
  using Signature = typename handler_signature<decltype(&I::Invoke)>::type;
  // The handler starts with no reference, the pointer takes the first: this
  // mingw's ComPtr::Attach adds one of its own, which would keep every
  // handler, and all it holds, for the rest of the run.
  return ComPtr<I>(new ComHandler<I, Iid, Signature>(std::function<Signature>(std::move(fn))));
}

// Takes a string that the API allocated with CoTaskMemAlloc.
std::string take_co_string(LPWSTR text);

}  // namespace ostrel::platform::win32
