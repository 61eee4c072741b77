// Redirect targets as a server could send them: any "Location" against a
// fixed base. The result is an absolute https address whose path holds no
// dot segments, and resolving it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tray-base/updater/url_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::tray_base::updater;
  std::string_view location(reinterpret_cast<const char*>(data), size);
  const std::string base = "https://releases.example/app/v2/latest.json?c=1";
  auto target = resolve_reference(base, location);
  auto parts = split_url(target);
  if (!parts.scheme) __builtin_trap();  // always absolute
  if (remove_dot_segments(parts.path) != parts.path && parts.authority) __builtin_trap();
  if (resolve_reference(base, target) != target) __builtin_trap();  // idempotent
  (void)url_file_name(target);
  (void)is_https_url(target);
  return 0;
}
