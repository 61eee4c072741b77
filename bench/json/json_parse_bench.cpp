// The strict JSON reader on files of many small elements: the time of one
// parse for 64 KiB to 16 MiB, in two shapes (cookie records as the program
// writes them, and tiny objects), and beside it the reader this program used
// before (the library's parse-callback form, which searches the enclosing
// container at every object's end), measured in the same run on the sizes
// where it ends in reasonable time. Prints milliseconds and the ratio
// old/new; also the whole cookie-file text reader, which adds the record
// checks.
//
//   json_parse_bench [largest size of the old reader in KiB, default 1024]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ostrel-base/cookie_store.h"
#include "core/json_text.h"

using Clock = std::chrono::steady_clock;

namespace {

// The reader as it was: duplicate keys caught through the parse callback.
std::optional<nlohmann::json> callback_reader(std::string_view text) {
  using json = nlohmann::json;
  std::vector<std::set<std::string>> open_objects;
  bool refused = false;
  auto watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) refused = true;
        break;
      default: break;
    }
    return true;
  };
  try {
    auto doc = json::parse(text.begin(), text.end(), watch);
    if (refused) return std::nullopt;
    return doc;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// A cookie file of about `bytes` bytes, in the form the program writes.
std::string cookie_file_of(std::size_t bytes) {
  std::string text = "[";
  for (int i = 0; text.size() < bytes; ++i) {
    if (i) text += ",";
    text += "\n  {\n    \"name\": \"c" + std::to_string(i) +
            "\",\n    \"value\": \"v\",\n    \"domain\": \".elsewhere.example\",\n    \"path\": \"/\",\n"
            "    \"secure\": true,\n    \"httpOnly\": false,\n    \"expirationDate\": 1900000000,\n"
            "    \"sameSite\": \"lax\"\n  }";
  }
  return text + "\n]";
}

// A list of tiny objects of about `bytes` bytes: the damaged or hostile
// file, where the old reader's cost per element grew with the element count.
std::string tiny_objects_of(std::size_t bytes) {
  std::string text = "[";
  text.reserve(bytes + 16);
  while (text.size() < bytes) text += text.size() == 1 ? "{\"n\":1}" : ",{\"n\":1}";
  return text + "]";
}

template <class F>
double time_ms(F parse) {
  auto start = Clock::now();
  bool ok = parse();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "parse failed\n");
    std::exit(1);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t old_limit_kib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  for (auto [shape, make] :
       {std::pair{"cookie records", &cookie_file_of}, std::pair{"tiny objects", &tiny_objects_of}}) {
    std::printf("%s\n%-10s %9s %12s %14s %14s %10s\n", shape, "size", "elements", "strict ms", "cookie text ms",
                "callback ms", "ratio");
    for (std::size_t kib : {64u, 256u, 1024u, 4096u, 16384u}) {
      auto text = make(kib * 1024);
      auto parsed = ostrel::parse_json_strict(text);
      std::size_t count = parsed ? parsed->size() : 0;
      double strict = time_ms([&] { return ostrel::parse_json_strict(text).has_value(); });
      // The record checks come on top; tiny objects are refused by them.
      double cookies = time_ms([&] {
        (void)ostrel::base::parse_cookie_text(text, SIZE_MAX);
        return true;
      });
      std::printf("%6zu KiB %9zu %12.1f %14.1f", kib, count, strict, cookies);
      if (kib <= old_limit_kib) {
        double old = time_ms([&] { return callback_reader(text).has_value(); });
        std::printf(" %14.1f %10.1f\n", old, old / strict);
      } else {
        std::printf(" %14s %10s\n", "-", "-");
      }
      std::fflush(stdout);
    }
  }
  return 0;
}
