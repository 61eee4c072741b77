// The address the main window is sent back to (refresh, sign-out, the
// post-sign-in redirect). Its host follows the user's region. The lock is
// held only to copy or replace the URL.
#pragma once

#include <mutex>

#include "url.h"

namespace ostrel::base {

class StartAddress {
 public:
  explicit StartAddress(Url url) : url_(std::move(url)) {}

  Url get() const {
    std::lock_guard lock(mutex_);
    return url_;
  }

  // Moves the address onto `host`; false when it already is there or does
  // not take the host.
  bool move_to_host(const std::string& host) {
    std::lock_guard lock(mutex_);
    if (url_.host == host) return false;
    auto moved = with_host(url_, host);
    if (!moved) return false;
    url_ = std::move(*moved);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  Url url_;
};

}  // namespace ostrel::base
