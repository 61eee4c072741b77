// The strict JSON reader: what the library would accept silently, the
// limits, and whole files read within a bound.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/json_text.h"
#include "core/whole_file.h"

namespace ostrel {
namespace {

TEST(StrictJson, RefusesWhatTheLibraryWouldAcceptSilentlyAndWhatLiesBeyondTheLimits) {
  struct Case {
    std::string text;
    StrictJsonLimits limits;
    bool accepted;
  };
  const StrictJsonLimits depth2{.max_depth = 2};
  const StrictJsonLimits finite{.finite_numbers_only = true};
  const std::vector<Case> cases = {
      {R"({"a": 1, "b": [1, 2, {"c": null}]})", {}, true},
      {R"({"a": 1, "a": 2})", {}, false},         // the library keeps the last
      {R"([{"a": 1}, {"a": 2}])", {}, true},      // the same key in two objects
      {R"({"o": {"k": 1, "k": 1}})", {}, false},  // twice, deeper down
      {R"({"o": {"k": 1}, "k": 2})", {}, true},   // the inner object's keys are its own
      {R"({"o": {"p": {}}, "o2": {"p": {}}})", {}, true},
      {"[[1]]", depth2, true},
      {"[[[]]]", depth2, true},  // a container counts those around it
      {"[[[1]]]", depth2, false},
      {R"({"a": {"b": {"c": 1}}})", depth2, false},  // a key sits at its members' depth
      {"[1e308]", finite, true},
      {"[1e999]", finite, false},
      {"[-1e999]", finite, false},
      {"[1, 2", {}, false},
      {"[1] x", {}, false},
      {"", {}, false},
      {"\"caf\xC3\"", {}, false},  // not UTF-8
      {"[1, 2, 3]", {.max_bytes = 9}, true},
      {"[1, 2, 3] ", {.max_bytes = 9}, false},  // one byte beyond the bound
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_strict(c.text, c.limits).has_value(), c.accepted) << c.text;
  EXPECT_EQ(*parse_json_strict(R"({"b": [1, {"c": "d"}]})"), nlohmann::json::parse(R"({"b": [1, {"c": "d"}]})"));
}

TEST(StrictJson, AMillionSmallObjectsReadAsOneList) {
  // The shape that once took minutes (a search of the enclosing list at every
  // object's end); read here once, to keep the result right at that size.
  std::string text = "[";
  for (int i = 0; i < 1'000'000; ++i) text += i ? ",{\"n\":1}" : "{\"n\":1}";
  text += "]";
  auto doc = parse_json_strict(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->size(), 1'000'000u);
}

TEST(WholeFile, ABoundRefusesALongerFileAndReadsOneAtTheBound) {
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("ostrel-whole-file-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  auto file = dir / "data.json";
  std::ofstream(file, std::ios::binary) << std::string(200'000, 'x');
  auto at = read_whole_file(file, 200'000);
  ASSERT_TRUE(at) << at.message();
  EXPECT_EQ(at->size(), 200'000u);
  auto beyond = read_whole_file(file, 199'999);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.kind(), ErrorKind::invalid_input);
  EXPECT_EQ(beyond.message(), "data.json is larger than 199999 bytes");
  auto folder = read_whole_file(dir, 10);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.kind(), ErrorKind::platform) << "a read that fails is no size refusal";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ostrel
