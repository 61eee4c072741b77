// Word from the system's network list when the machine's connectivity
// changes (a network came back, went away, another one). The list manager
// calls its sink on a thread of its own, at any time: the sink only posts,
// and `on_change` runs on the UI thread, in the order the changes came.
#pragma once

#include <windows.h>
#include <netlistmgr.h>
#include <ocidl.h>

#include <functional>
#include <memory>

#include "core/result.h"
#include "win32.com.h"

namespace ostrel::platform::win32 {

class NetworkWatch {
 public:
  using Post = std::function<Status(std::function<void()>)>;
  using OnChange = std::function<void(NLM_CONNECTIVITY)>;

  // UI thread, its apartment up. `post` runs a task on the UI thread from
  // any thread.
  static Result<std::unique_ptr<NetworkWatch>> start(Post post, OnChange on_change);
  // The same over a manager of the caller's.
  static Result<std::unique_ptr<NetworkWatch>> start(ComPtr<INetworkListManager> manager, Post post,
                                                     OnChange on_change);
  // UI thread. Once it returns, `on_change` is never called again.
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

  // The last connectivity heard of (asked at the start). UI thread.
  NLM_CONNECTIVITY connectivity() const { return connectivity_; }

  struct Shared;

 private:
  NetworkWatch() = default;

  ComPtr<INetworkListManager> manager_;
  ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  std::shared_ptr<Shared> shared_;
  NLM_CONNECTIVITY connectivity_ = NLM_CONNECTIVITY_DISCONNECTED;
};

// How the log names a connectivity: "none", "local network", "internet".
const char* connectivity_words(NLM_CONNECTIVITY connectivity);

}  // namespace ostrel::platform::win32
