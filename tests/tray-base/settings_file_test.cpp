// "settings.json" against real files: first start, repair rules, what
// survives a save, read and write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <random>
#include <sstream>

#include "tray-base/state.h"

using namespace ostrel::tray_base;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view first_start =
    "{\n"
    "  \"opacity\": 1.0,\n"
    "  \"alwaysOnTop\": false,\n"
    "  \"startMinimised\": false\n"
    "}";

const std::map<std::string, json> shell_defaults = {{"opacity", 1.0}};

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("ostrel-settings-" + std::to_string(seed()));
    fs::create_directories(dir_);
    path_ = dir_ / "settings.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(std::string_view bytes) {
    std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string bytes() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(SettingsFile, FirstStartWritesTheThreeKnownKeysExactly) {
  auto loaded = load_settings(path_, shell_defaults);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  EXPECT_EQ(bytes(), first_start);
  EXPECT_EQ(loaded->opacity, 1.0);
  EXPECT_FALSE(loaded->window_bounds.has_value());
  EXPECT_TRUE(loaded->extra.empty());
}

TEST_F(SettingsFile, FirstStartCreatesMissingFolders) {
  path_ = dir_ / "a" / "b" / "settings.json";
  ASSERT_TRUE(load_settings(path_, shell_defaults).ok());
  EXPECT_EQ(bytes(), first_start);
}

struct OpacityCase {
  const char* stored;  // the file's "opacity" text; empty: key missing
  double read_as;
  bool rewritten;
};

TEST_F(SettingsFile, StoredOpacityIsNormalisedAndRewrittenOnlyWhenItChanged) {
  const OpacityCase cases[] = {
      {"0.2", 0.35, true},       {"1.5", 1.0, true},   {"0.94", 1.0, true},   {"0.94005", 1.0, true},
      {"0.9405", 0.9405, false}, {"1", 1.0, false},    {"", 1.0, false},      {"0.35", 0.35, false},
      {"-3", 0.35, true},        {"9e300", 1.0, true}, {"0.5e0", 0.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string file = std::string("{\"alwaysOnTop\": true, \"ostrelHost\": \"h\"") +
                       (*c.stored ? std::string(", \"opacity\": ") + c.stored : "") + "}";
    put(file);
    auto loaded = load_settings(path_, shell_defaults);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->opacity, c.read_as);
    EXPECT_TRUE(loaded->always_on_top);
    if (c.rewritten) {
      auto reread = parse_settings_text(bytes());
      ASSERT_TRUE(reread.has_value()) << bytes();
      EXPECT_EQ(reread->opacity, c.read_as);
      EXPECT_EQ(reread->extra.at("ostrelHost"), "h");  // a rewrite keeps the other keys
    } else {
      EXPECT_EQ(bytes(), file);
    }
  }
}

TEST_F(SettingsFile, UnreadableFilesAreReplacedByTheDefaults) {
  const char* cases[] = {
      "{\"opacity\": 0.5, \"alwaysOnTop\": \"yes\", \"ostrelHost\": \"h\"}",
      "{\"opacity\": 0.5, \"opacity\": 0.6, \"ostrelHost\": \"h\"}",
      "{\"windowBounds\": {\"x\": 1, \"x\": 2}, \"ostrelHost\": \"h\"}",
      "{\"opacity\": null, \"ostrelHost\": \"h\"}",
      "{\"opacity\": \"1.0\"}",
      "{\"startMinimised\": 1}",
      "{\"opacity\": 1e400}",
      "",
      "   \n",
      "[{\"ostrelHost\": \"h\"}]",
      "\"text\"",
      "null",
      "{\"ostrelHost\": \"h\"} {}",
      "{\"ostrelHost\": \"h\",}",
      "{\"ostrelHost\": \"h\" // note\n}",
      "{\"ostrelHost\": \"h\"",
  };
  for (const char* file : cases) {
    SCOPED_TRACE(file);
    put(file);
    auto loaded = load_settings(path_, shell_defaults);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(bytes(), first_start);
    EXPECT_TRUE(loaded->extra.empty());
  }
}

TEST_F(SettingsFile, NestingBeyondTheDepthLimitIsUnreadable) {
  put("{\"windowBounds\": " + std::string(200, '[') + std::string(200, ']') + "}");
  ASSERT_TRUE(load_settings(path_, shell_defaults).ok());
  EXPECT_EQ(bytes(), first_start);

  put("{\"windowBounds\": " + std::string(100, '[') + std::string(100, ']') + "}");
  auto loaded = load_settings(path_, shell_defaults);
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->window_bounds.has_value());
}

TEST_F(SettingsFile, UnknownKeysAndWindowBoundsSurviveASave) {
  put(R"({"zeta": [1, 2.5, {"k": null}], "startMinimised": true, "Zeta": "x",
          "windowBounds": {"x": 10, "w": 1e20, "n": []}, "alpha": {}, "opacity": 0.5})");
  auto loaded = load_settings(path_, shell_defaults);
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(save_settings(path_, *loaded).ok());
  // Known keys first, then the others in byte order ("Z" < "a" < "z").
  EXPECT_EQ(bytes(),
            "{\n"
            "  \"opacity\": 0.5,\n"
            "  \"alwaysOnTop\": false,\n"
            "  \"startMinimised\": true,\n"
            "  \"windowBounds\": {\n"
            "    \"n\": [],\n"
            "    \"w\": 1e+20,\n"
            "    \"x\": 10\n"
            "  },\n"
            "  \"Zeta\": \"x\",\n"
            "  \"alpha\": {},\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    2.5,\n"
            "    {\n"
            "      \"k\": null\n"
            "    }\n"
            "  ]\n"
            "}");
  auto reread = load_settings(path_, shell_defaults);
  ASSERT_TRUE(reread.ok());
  EXPECT_EQ(reread->window_bounds, loaded->window_bounds);
  EXPECT_EQ(reread->extra, loaded->extra);
}

TEST_F(SettingsFile, NullWindowBoundsDisappearsAtTheNextSave) {
  put(R"({"opacity": 1.0, "windowBounds": null})");
  auto loaded = load_settings(path_, shell_defaults);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded->window_bounds.has_value());
  ASSERT_TRUE(save_settings(path_, *loaded).ok());
  EXPECT_EQ(bytes(), first_start);
}

struct DefaultsCase {
  const char* name;
  std::map<std::string, json> defaults;
  std::string_view expected_file;
};

TEST_F(SettingsFile, DefaultsShapeTheFreshRecord) {
  const DefaultsCase cases[] = {
      {"none", {}, first_start},
      {"low opacity is normalised",
       {{"opacity", 0.1}},
       "{\n  \"opacity\": 0.35,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false\n}"},
      {"integer opacity", {{"opacity", 1}}, first_start},
      {"non-number opacity is ignored", {{"opacity", "0.5"}}, first_start},
      {"non-boolean flag reads as false",
       {{"alwaysOnTop", "yes"}, {"startMinimised", true}},
       "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": true\n}"},
      {"null window bounds stays present",
       {{"windowBounds", nullptr}},
       "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false,\n"
       "  \"windowBounds\": null\n}"},
      {"other keys go to extra",
       {{"ostrelHost", "www.mail.example"}},
       "{\n  \"opacity\": 1.0,\n  \"alwaysOnTop\": false,\n  \"startMinimised\": false,\n"
       "  \"ostrelHost\": \"www.mail.example\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    ASSERT_TRUE(load_settings(path_, c.defaults).ok());
    EXPECT_EQ(bytes(), c.expected_file);
  }
}

// A file that cannot be read or used must not stop every start: defaults,
// the old bytes kept beside it, one line on the diagnostic log.
TEST_F(SettingsFile, UnusableFilesAreKeptAsideAndTheStartGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const std::string bad_utf8 = "{\"ostrelHost\": \"caf\xC3\"}";  // truncated UTF-8 sequence
  const std::vector<Case> cases = {
      {"invalid UTF-8", [&] { put(bad_utf8); }, "read settings.json: stream did not contain valid UTF-8"},
      {"not a settings file", [&] { put("{\"ostrelHost\": 1, \"opacity\": \"x\"}"); }, "not a settings file"},
      {"larger than any settings file",
       [&] { put("{\"padding\": \"" + std::string(max_settings_file_bytes, 'x') + "\"}"); },
       "settings.json is larger than " + std::to_string(max_settings_file_bytes) + " bytes"},
      {"exists but cannot be read", [&] { fs::create_directories(path_ / "inside"); }, "read settings.json: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    fs::remove_all(dir_ / "settings.json.bad");
    c.make();
    ::testing::internal::CaptureStderr();
    auto loaded = load_settings(path_, shell_defaults);
    auto err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(bytes(), first_start);
    EXPECT_TRUE(fs::exists(dir_ / "settings.json.bad"));
    EXPECT_TRUE(err.starts_with("[settings] settings.json unusable (" + c.reason)) << err;
    EXPECT_TRUE(err.ends_with("); started from defaults, kept as settings.json.bad\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "settings.json.bad")) << "what could not be read is moved, not dropped";

  fs::remove_all(dir_ / "settings.json.bad");
  put(bad_utf8);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(load_settings(path_, shell_defaults).ok());
  ::testing::internal::GetCapturedStderr();
  std::ifstream in(dir_ / "settings.json.bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bad_utf8) << "the old bytes, unchanged";
}

TEST_F(SettingsFile, ASavedFileIsForItsOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; on Windows the file inherits the profile folder's access list";
#endif
  ASSERT_TRUE(load_settings(path_, shell_defaults).ok());
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFile, AFolderThatCannotBeCreatedFailsTheFirstWrite) {
  put("not a folder");
  auto loaded = load_settings(path_ / "settings.json", shell_defaults);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.kind(), ostrel::ErrorKind::platform) << loaded.message();
  EXPECT_EQ(loaded.message().find('\n'), std::string::npos);
}

TEST_F(SettingsFile, ASaveLeavesNoTemporaryFileBehind) {
  ASSERT_TRUE(load_settings(path_, shell_defaults).ok());
  PersistedSettings changed;
  changed.always_on_top = true;
  ASSERT_TRUE(save_settings(path_, changed).ok());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

}  // namespace
