// Release manifests as a server could send them: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tray-base/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::tray_base::updater;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto manifest = parse_manifest(body);
  if (manifest) {
    (void)select_package(*manifest, platform_keys("windows", "x86_64", std::string("nsis")));
    auto current = parse_version("2.0.7");
    if (current) (void)compare(manifest->version, *current);
    (void)manifest->version.to_string();
  }
  // The version and date parsers on their own, with the same bytes.
  if (auto v = parse_version(strip_v_prefix(body))) {
    auto again = parse_version(v->to_string());
    if (!again || compare(*again, *v) != 0) __builtin_trap();  // canonical form must round-trip
  }
  (void)parse_rfc3339(body);
  return 0;
}
