// Small COM helpers. mingw has neither wrl/implements.h nor wrl/event.h, so
// every object we hand to the system (the WebView2 completion and event
// handlers, the network list's sink) stands on ComObject, and each WebView2
// handler is one instance of ComHandler around a std::function.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace ostrel::platform::win32 {

using Microsoft::WRL::ComPtr;

// An object that implements the interface I (known by Iid) with a reference
// count: QueryInterface answers IUnknown and I, the last Release frees it.
// It starts with no reference; make_com's pointer takes the first one. The
// count is atomic: the system may call from any thread.
template <class I, const IID& Iid>
class ComObject : public I {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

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

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> refs_{0};
};

// A new T (a ComObject) owned by the returned pointer. The pointer's
// constructor takes the first reference: this mingw's ComPtr::Attach adds
// one of its own, which would keep the object, and all it holds, for the
// rest of the run.
template <class T, class... Args>
ComPtr<T> make_com(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

template <class Signature>
struct handler_signature;
template <class C, class... A>
struct handler_signature<HRESULT (C::*)(A...)> {
  using type = HRESULT(A...);
};

template <class I, const IID& Iid, class Signature>
class ComHandler;

template <class I, const IID& Iid, class... A>
class ComHandler<I, Iid, HRESULT(A...)> final : public ComObject<I, Iid> {
 public:
  explicit ComHandler(std::function<HRESULT(A...)> fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE Invoke(A... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  std::function<HRESULT(A...)> fn_;
};

// make_handler<ICoreWebView2XHandler, IID_ICoreWebView2XHandler>(lambda):
// a handler owned by the returned pointer (the API adds its own reference).
template <class I, const IID& Iid, class F>
ComPtr<I> make_handler(F fn) {
  using Signature = typename handler_signature<decltype(&I::Invoke)>::type;
  return make_com<ComHandler<I, Iid, Signature>>(std::function<Signature>(std::move(fn)));
}

// Takes a string that the API allocated with CoTaskMemAlloc.
std::string take_co_string(LPWSTR text);

}  // namespace ostrel::platform::win32
