#include "win32.network_watch.h"

#include <mutex>

#include "win32.strings.h"

namespace ostrel::platform::win32 {

struct NetworkWatch::Shared {
  std::mutex mutex;
  bool alive = true;  // false once the watch is gone: late calls of the manager are dropped
  Post post;
  OnChange on_change;
  NetworkWatch* owner = nullptr;

  // UI thread.
  void deliver(NLM_CONNECTIVITY connectivity) {
    {
      std::lock_guard lock(mutex);
      if (!alive) return;
    }
    owner->connectivity_ = connectivity;
    on_change(connectivity);
  }
};

namespace {

// The sink the manager calls, from whichever thread it likes. The manager
// holds it from Advise to Unadvise; it is freed with the manager's reference.
class Sink final : public ComObject<INetworkListManagerEvents, IID_INetworkListManagerEvents> {
 public:
  explicit Sink(std::shared_ptr<NetworkWatch::Shared> shared) : shared_(std::move(shared)) {}

  HRESULT STDMETHODCALLTYPE ConnectivityChanged(NLM_CONNECTIVITY connectivity) override {
    auto shared = shared_;
    std::lock_guard lock(shared->mutex);
    if (!shared->alive) return S_OK;
    // Never waits for the UI thread, which may be busy for a while.
    (void)shared->post([shared, connectivity] { shared->deliver(connectivity); });
    return S_OK;
  }

 private:
  std::shared_ptr<NetworkWatch::Shared> shared_;
};

}  // namespace

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(Post post, OnChange on_change) {
  ComPtr<INetworkListManager> manager;
  HRESULT hr = CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager, &manager);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "network list manager: " + hresult_text(hr));
  return start(std::move(manager), std::move(post), std::move(on_change));
}

Result<std::unique_ptr<NetworkWatch>> NetworkWatch::start(ComPtr<INetworkListManager> manager, Post post,
                                                          OnChange on_change) {
  std::unique_ptr<NetworkWatch> watch(new NetworkWatch());
  watch->manager_ = std::move(manager);
  watch->shared_ = std::make_shared<Shared>();
  watch->shared_->post = std::move(post);
  watch->shared_->on_change = std::move(on_change);
  watch->shared_->owner = watch.get();

  NLM_CONNECTIVITY now = NLM_CONNECTIVITY_DISCONNECTED;
  HRESULT hr = watch->manager_->GetConnectivity(&now);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "network list GetConnectivity: " + hresult_text(hr));
  watch->connectivity_ = now;

  ComPtr<IConnectionPointContainer> container;
  hr = watch->manager_.As(&container);
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(IID_INetworkListManagerEvents, &watch->point_);
  if (FAILED(hr)) return make_error(ErrorKind::platform, "network list events: " + hresult_text(hr));
  auto sink = make_com<Sink>(watch->shared_);
  hr = watch->point_->Advise(sink.Get(), &watch->cookie_);
  if (FAILED(hr)) {
    watch->point_.Reset();
    return make_error(ErrorKind::platform, "network list Advise: " + hresult_text(hr));
  }
  return watch;
}

NetworkWatch::~NetworkWatch() {
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
  }
  if (point_ && cookie_) point_->Unadvise(cookie_);
}

const char* connectivity_words(NLM_CONNECTIVITY connectivity) {
  if (connectivity & (NLM_CONNECTIVITY_IPV4_INTERNET | NLM_CONNECTIVITY_IPV6_INTERNET)) return "internet";
  if (connectivity & (NLM_CONNECTIVITY_IPV4_LOCALNETWORK | NLM_CONNECTIVITY_IPV6_LOCALNETWORK |
                      NLM_CONNECTIVITY_IPV4_SUBNET | NLM_CONNECTIVITY_IPV6_SUBNET))
    return "local network";
  if (connectivity == NLM_CONNECTIVITY_DISCONNECTED) return "none";
  return "no traffic";
}

}  // namespace ostrel::platform::win32
