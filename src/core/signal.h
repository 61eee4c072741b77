// A typed in-process event: listeners connect to it, the owner raises it.
// Raised on any thread; listeners run on the raising thread, in the order they
// connected, outside the signal's lock, so that a listener may connect or
// disconnect listeners (itself included) without deadlock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel {

template <class... Args>
class Signal {
 public:
  using Listener = std::function<void(Args...)>;

  // The id for `disconnect`; never 0.
  std::uint64_t connect(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(++last_id_, std::make_shared<Listener>(std::move(listener)));
    return last_id_;
  }

  void disconnect(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }

  void operator()(Args... args) const {
    std::vector<std::shared_ptr<Listener>> targets;
    {
      std::lock_guard lock(mutex_);
      for (const auto& entry : listeners_) targets.push_back(entry.second);
    }
    for (const auto& target : targets) (*target)(args...);
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t last_id_ = 0;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<Listener>>> listeners_;
};

}  // namespace ostrel
