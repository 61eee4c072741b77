// Any bytes as "cookies.json": the reader never crashes, whatever it accepts
// is written back as text that reads as the same list, and records prepared
// for the web view are complete and unexpired.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ostrel-base/cookie_store.h"
#include "core/timing.h"

using namespace ostrel::base;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  // The same bytes as a host: normalising a domain never changes whose it is.
  require(is_service_domain(text) == is_service_domain(normalize_cookie_domain(text)));

  auto records = parse_cookie_text(text);
  // A smaller bound refuses exactly the longer texts and reads the rest alike
  // (the seeds "at-bound" and "beyond-bound" sit on either side of it).
  constexpr std::size_t small_bound = 4096;
  auto bounded = parse_cookie_text(text, small_bound);
  require(size > small_bound ? !bounded : bounded == records);
  if (!records) return 0;

  std::string written = cookies_to_text(*records);
  auto reread = parse_cookie_text(written);
  require(reread.has_value() && *reread == *records);

  auto now = ostrel::now_unix_seconds();
  normalize_after_read(*records);
  for (const auto& record : *records) {
    require(!record.path.empty() && !record.url.empty());
    require(record.expiration_date > now);
  }
  return 0;
}
