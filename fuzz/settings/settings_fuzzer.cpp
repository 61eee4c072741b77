// Any bytes as "settings.json": the reader never crashes, and whatever it
// accepts is written back as text that reads as the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tray-base/state.h"

using namespace ostrel::tray_base;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool same(const PersistedSettings& a, const PersistedSettings& b) {
  return a.opacity == b.opacity && a.always_on_top == b.always_on_top && a.start_minimised == b.start_minimised &&
         a.window_bounds == b.window_bounds && a.extra == b.extra;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_settings_text(text);
  // A smaller bound refuses exactly the longer texts and reads the rest alike
  // (the seeds "at-bound" and "beyond-bound" sit on either side of it).
  constexpr std::size_t small_bound = 4096;
  auto bounded = parse_settings_text(text, small_bound);
  require(size > small_bound ? !bounded : bounded.has_value() == parsed.has_value());
  if (!parsed) return 0;

  double opacity = normalize_opacity(parsed->opacity);
  require(opacity >= 0.35 && opacity <= 1.0);

  std::string written = settings_to_text(*parsed);
  auto reread = parse_settings_text(written);
  require(reread.has_value());
  require(same(*parsed, *reread));
  require(settings_to_text(*reread) == written);
  require(settings_to_json(*parsed) == nlohmann::json::parse(written));
  return 0;
}
