// The cookie file sealed at rest on Linux: a random key kept in the user's
// keyring through the desktop's Secret Service, and an authenticated cipher.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "../types.h"

namespace ostrel::platform::gtk {

// Every sealed file starts with this; a plain one starts with "[".
inline constexpr std::string_view sealed_prefix = "OSTREL-SEALED-1:";

class SecretSeal {
 public:
  explicit SecretSeal(std::string app_id) : app_id_(std::move(app_id)) {}

  // Whether seal() and unseal() can work now: the key is at hand, or the
  // keyring that keeps it (or would keep a new one) is open. Never prompts.
  SealState state();
  // Sealed bytes; an error when the key cannot be had now (whether the bytes
  // are then kept plain or not at all is the caller's decision).
  Result<std::string> seal(std::string_view plain);
  // Errors name the cause: no key in the keyring, a locked or missing
  // keyring, or bytes sealed with another key.
  Result<std::string> unseal(std::string_view sealed);

 private:
  // The key, made and stored on first use when `create`; nothing when the
  // keyring holds none.
  Result<std::optional<std::string>> key(bool create);

  std::string app_id_;
  std::mutex mutex_;
  std::optional<std::string> cached_key_;
};

}  // namespace ostrel::platform::gtk
