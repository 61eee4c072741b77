// "cookies.json" against real files: exact layout, reading every form,
// write failures and what they leave behind.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "ostrel-base/cookie_store.h"
#include "core/diag_log.h"
#include "support/fake_backend.h"
#include "core/process_id.h"
#include "support/folder_in_the_way.h"
#include "support/recorded_sleeps.h"

#ifdef _WIN32
#include "core/durable_file.h"
#endif

using namespace ostrel;
using namespace ostrel::base;
namespace fs = std::filesystem;

namespace {

const std::vector<StoredCookie> two_cookies = {
    {"https://mail.example/", "token", "v=\"q\" \\ \n\x01 caf\xC3\xA9 </>", ".mail.example", "/", true, true,
     1800000000, "lax"},
    {"https://www.mail.example/mail", "pref", "", "www.mail.example", "/mail", false, false, -7, "no_restriction"},
};

constexpr std::string_view two_cookies_text =
    "[\n"
    "  {\n"
    "    \"url\": \"https://mail.example/\",\n"
    "    \"name\": \"token\",\n"
    "    \"value\": \"v=\\\"q\\\" \\\\ \\n\\u0001 caf\xC3\xA9 </>\",\n"
    "    \"domain\": \".mail.example\",\n"
    "    \"path\": \"/\",\n"
    "    \"secure\": true,\n"
    "    \"httpOnly\": true,\n"
    "    \"expirationDate\": 1800000000,\n"
    "    \"sameSite\": \"lax\"\n"
    "  },\n"
    "  {\n"
    "    \"url\": \"https://www.mail.example/mail\",\n"
    "    \"name\": \"pref\",\n"
    "    \"value\": \"\",\n"
    "    \"domain\": \"www.mail.example\",\n"
    "    \"path\": \"/mail\",\n"
    "    \"secure\": false,\n"
    "    \"httpOnly\": false,\n"
    "    \"expirationDate\": -7,\n"
    "    \"sameSite\": \"no_restriction\"\n"
    "  }\n"
    "]";

// Stands in for the Windows data protection: sealed bytes never start with "[".
DataProtection sealing() {
  return {[](std::string_view plain) -> Result<std::string> { return "SEALED:" + std::string(plain); },
          [](std::string_view sealed) -> Result<std::string> {
            if (!sealed.starts_with("SEALED:")) return make_error("The data is invalid.");
            return std::string(sealed.substr(7));
          }};
}

class CookieFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ostrel-cookies-" + std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    path_ = dir_ / "cookies.json";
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
  fs::path temp_path() const { return dir_ / ("cookies.tmp." + std::to_string(ostrel::current_process_id())); }

  fs::path dir_, path_;
};

TEST_F(CookieFile, WritesTheExactIndentedLayout) {
  ASSERT_TRUE(write_saved_cookies(path_, two_cookies, plain_protection()).ok());
  EXPECT_EQ(bytes(), two_cookies_text);
  EXPECT_FALSE(fs::exists(temp_path()));
  EXPECT_EQ(read_saved_cookies(path_, plain_protection()), two_cookies);
}

// Another program (a backup tool, a virus scanner) may be reading the file.
// On POSIX the rename replaces it under the reader; on Windows the reader's
// handle blocks the rename until it lets go, and the write waits for that.
TEST_F(CookieFile, AWriteReplacesAFileThatIsOpenForReading) {
  put(two_cookies_text);
  std::ifstream reader(path_, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  std::string seen;
  auto finish_reading = [&] {
    if (!reader.is_open()) return;
    seen.assign(std::istreambuf_iterator<char>(reader), {});
    reader.close();
  };
  ostrel::testing::RecordedSleeps sleeps([&](std::size_t) { finish_reading(); });
  auto written = write_saved_cookies(path_, {two_cookies[1]}, plain_protection());
  EXPECT_TRUE(written.ok()) << written.message();
  finish_reading();
  EXPECT_EQ(seen, two_cookies_text) << "the reader keeps what it opened";
  EXPECT_EQ(read_saved_cookies(path_, plain_protection()), std::vector<StoredCookie>{two_cookies[1]});
  EXPECT_FALSE(fs::exists(temp_path()));
#ifdef _WIN32
  EXPECT_EQ(sleeps.pauses().size(), 1u);
#else
  EXPECT_TRUE(sleeps.pauses().empty());
#endif
}

#ifdef _WIN32
// A holder that keeps the file open, without sharing its deletion, for longer
// than the write waits: the write gives up after about a second with the
// system's text, and nothing is lost.
TEST_F(CookieFile, AHolderThatNeverLetsGoFailsTheWriteAndLosesNothing) {
  put(two_cookies_text);
  std::ifstream holder(path_, std::ios::binary);
  ASSERT_TRUE(holder.is_open());
  ostrel::testing::RecordedSleeps sleeps;
  auto written = write_saved_cookies(path_, {two_cookies[1]}, plain_protection());
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.message().starts_with("rename: ")) << written.message();
  EXPECT_EQ(written.message().find("error "), std::string::npos) << written.message();
  EXPECT_EQ(sleeps.pauses().size(), std::size(replace_retry_waits));
  EXPECT_GE(sleeps.total(), std::chrono::milliseconds(500));
  EXPECT_LE(sleeps.total(), std::chrono::milliseconds(1500));
  holder.close();
  EXPECT_EQ(bytes(), two_cookies_text);
  EXPECT_FALSE(fs::exists(temp_path()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}
#endif

TEST_F(CookieFile, TheEmptyListIsTwoCharacters) {
  put(two_cookies_text);
  ASSERT_TRUE(write_empty_cookie_list(path_).ok());
  EXPECT_EQ(bytes(), "[]");
  EXPECT_EQ(read_saved_cookies(path_, plain_protection()), std::nullopt);
  ASSERT_TRUE(write_saved_cookies(path_, {}, plain_protection()).ok());
  EXPECT_EQ(bytes(), "[]");
}

TEST_F(CookieFile, FileAndCreatedFolderAreOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits; on Windows the file inherits the profile folder's access list";
#endif
  path_ = dir_ / "new" / "cookies.json";
  ASSERT_TRUE(write_saved_cookies(path_, two_cookies, plain_protection()).ok());
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(path_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // An older file with wider permissions is narrowed by the next write.
  fs::permissions(path_, fs::perms::all);
  ASSERT_TRUE(write_empty_cookie_list(path_).ok());
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

struct ReadCase {
  const char* name;
  std::string text;
  bool readable;
};

std::string entry(std::string members) { return "{" + members + "}"; }
const std::string fields =
    R"("name": "n", "value": "v", "domain": "mail.example", "path": "", "secure": true, "httpOnly": false,)"
    R"( "expirationDate": 5, "sameSite": "lax")";

TEST_F(CookieFile, ReadsOnlyWellFormedFiles) {
  const ReadCase cases[] = {
      {"one entry without url", "[" + entry(fields) + "]", true},
      {"keys in any order, unknown keys ignored",
       R"([{"sameSite": "x", "expirationDate": 5, "httpOnly": false, "secure": true, "path": "/", "domain": "d",)"
       R"( "value": "v", "name": "n", "url": "u", "extra": {"deep": [1, 2]}}])",
       true},
      {"array-form entry", R"([["u", "n", "v", "d", "/", true, false, 5, "lax"]])", true},
      {"blank lines before and after", "\r\n \t[" + entry(fields) + "]\n\n ", true},
      {"empty array", "[]", false},
      {"invalid JSON", "[{", false},
      {"trailing bytes", "[" + entry(fields) + "] x", false},
      {"two arrays", "[" + entry(fields) + "][]", false},
      {"object at the top", entry(fields), false},
      {"key given twice", "[" + entry(fields + R"(, "name": "m")") + "]", false},
      {"unknown key given twice", "[" + entry(fields + R"(, "x": 1, "x": 2)") + "]", false},
      {"missing name",
       R"([{"value": "v", "domain": "d", "path": "/", "secure": true, "httpOnly": false, "expirationDate": 5,)"
       R"( "sameSite": "lax"}])",
       false},
      {"boolean as text", R"([["u", "n", "v", "d", "/", "true", false, 5, "lax"]])", false},
      {"fractional expiry", R"([["u", "n", "v", "d", "/", true, false, 5.5, "lax"]])", false},
      {"expiry beyond 64 bits", R"([["u", "n", "v", "d", "/", true, false, 9223372036854775808, "lax"]])", false},
      {"array form too short", R"([["u", "n", "v", "d", "/", true, false, 5]])", false},
      {"array form too long", R"([["u", "n", "v", "d", "/", true, false, 5, "lax", 1]])", false},
      {"null entry", "[null]", false},
      {"one bad entry spoils all", "[" + entry(fields) + ", 1]", false},
      {"not UTF-8", "[" + entry(fields + ", \"x\": \"\xFF\"") + "]", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.text);
    auto read = read_saved_cookies(path_, plain_protection());
    EXPECT_EQ(read.has_value(), c.readable);
  }
  EXPECT_EQ(read_saved_cookies(dir_ / "missing.json", plain_protection()), std::nullopt);
}

TEST_F(CookieFile, ExpiryExtremesAndAnySameSiteTextReadBack) {
  put(R"([["u", "n", "v", "d", "/", true, false, -9223372036854775808, "sideways"],)"
      R"( ["u", "n", "v", "d", "/", true, false, 9223372036854775807, ""]])");
  auto read = read_saved_cookies(path_, plain_protection());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ((*read)[0].expiration_date, INT64_MIN);
  EXPECT_EQ((*read)[0].same_site, "sideways");
  EXPECT_EQ((*read)[1].expiration_date, INT64_MAX);
}

TEST_F(CookieFile, ProtectedAndPlainFormsAreBothRead) {
  ASSERT_TRUE(write_saved_cookies(path_, two_cookies, sealing()).ok());
  EXPECT_EQ(bytes(), "SEALED:" + std::string(two_cookies_text));
  EXPECT_EQ(read_saved_cookies(path_, sealing()), two_cookies);
  EXPECT_EQ(read_saved_cookies(path_, plain_protection()), std::nullopt);  // not plain JSON text

  put("\n  " + std::string(two_cookies_text));  // a plain file from an older version
  EXPECT_EQ(read_saved_cookies(path_, sealing()), two_cookies);

  put("garbage that cannot be unprotected");
  EXPECT_EQ(read_saved_cookies(path_, sealing()), std::nullopt);
}

TEST_F(CookieFile, AFailedProtectionLeavesTheFileAlone) {
  put(two_cookies_text);
  DataProtection broken = sealing();
  broken.protect = [](std::string_view) -> Result<std::string> { return make_error("protect: refused"); };
  auto written = write_saved_cookies(path_, {two_cookies[1]}, broken);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.message(), "protect: refused");
  EXPECT_EQ(bytes(), two_cookies_text);
}

TEST_F(CookieFile, WriteFailuresNameTheirStep) {
  put(two_cookies_text);
  fs::create_directory(temp_path());  // the temporary file cannot be opened
  auto tmp = write_saved_cookies(path_, {two_cookies[1]}, plain_protection());
  ASSERT_FALSE(tmp.ok());
  EXPECT_EQ(tmp.kind(), ErrorKind::platform);
  EXPECT_TRUE(ostrel::testing::names_folder_in_the_way(tmp.message(), "write tmp: "));
  EXPECT_EQ(bytes(), two_cookies_text);  // the previous complete content
  fs::remove(temp_path());

  fs::remove(path_);
  fs::create_directories(path_ / "occupied");  // a folder where the file belongs
  auto rename = write_saved_cookies(path_, two_cookies, plain_protection());
  ASSERT_FALSE(rename.ok());
  EXPECT_EQ(rename.kind(), ErrorKind::platform);
  EXPECT_TRUE(rename.message().starts_with("rename: ")) << rename.message();
  EXPECT_FALSE(fs::exists(temp_path())) << "a failed write leaves no copy of the cookies behind";
  auto direct = write_empty_cookie_list(path_);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.kind(), ErrorKind::platform);
  EXPECT_TRUE(ostrel::testing::names_folder_in_the_way(direct.message(), "write cookies.json: "));
}

TEST_F(CookieFile, ASealedFileThatCannotBeOpenedNowIsKeptBesideTheNewOne) {
  std::vector<std::string> lines;
  set_log_sink([&](const std::string& line) { lines.push_back(line); });
  put("SEALED-WITH-ANOTHER-KEY");
  EXPECT_EQ(unseal_failure(path_, sealing()), "The data is invalid.");
  ASSERT_TRUE(write_saved_cookies(path_, two_cookies, sealing()).ok());
  set_log_sink(nullptr);

  EXPECT_EQ(read_saved_cookies(path_, sealing()), two_cookies);
  std::ifstream kept(dir_ / "cookies.json.bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "SEALED-WITH-ANOTHER-KEY");
  kept.close();  // Windows removes no file that is open
  EXPECT_EQ(lines,
            std::vector<std::string>{"[cookies] kept the cookie file that cannot be unsealed (The data is invalid.) as "
                                     "cookies.json.bad"});

  // Plain, readable and missing files are replaced as before, with nothing kept.
  fs::remove(dir_ / "cookies.json.bad");
  for (std::string_view before : {std::string_view("[not json"), two_cookies_text}) {
    put(before);
    EXPECT_EQ(unseal_failure(path_, sealing()), std::nullopt);
    ASSERT_TRUE(write_saved_cookies(path_, two_cookies, sealing()).ok());
    EXPECT_FALSE(fs::exists(dir_ / "cookies.json.bad"));
  }
}

TEST_F(CookieFile, AFileBeyondAnyJarIsKeptAsideUnreadWithOneLogLine) {
  std::vector<std::string> lines;
  set_log_sink([&](const std::string& line) { lines.push_back(line); });
  // Exactly at the bound: read (a list of blanks around two records).
  std::string at_bound(two_cookies_text);
  at_bound.resize(max_cookie_file_bytes, ' ');
  put(at_bound);
  EXPECT_EQ(read_saved_cookies(path_, plain_protection()), two_cookies);
  EXPECT_TRUE(lines.empty());

  // One byte more: damaged, moved aside as it was, and no later read or write sees it again.
  std::string beyond = at_bound + " ";
  put(beyond);
  EXPECT_EQ(read_saved_cookies(path_, sealing()), std::nullopt);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(read_saved_cookies(path_, sealing()), std::nullopt);
  ASSERT_TRUE(write_saved_cookies(path_, two_cookies, sealing()).ok());
  set_log_sink(nullptr);
  EXPECT_EQ(read_saved_cookies(path_, sealing()), two_cookies);
  std::ifstream kept(dir_ / "cookies.json.bad", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == beyond);
  EXPECT_EQ(lines,
            std::vector<std::string>{"[cookies] cookies.json is larger than " + std::to_string(max_cookie_file_bytes) +
                                     " bytes: kept aside as cookies.json.bad, not read"});
}

TEST_F(CookieFile, AWriteAfterAReadingUnsealsTheFileOnce) {
  int unseals = 0;
  DataProtection counted = sealing();
  counted.unprotect = [&unseals, inner = sealing().unprotect](std::string_view sealed) {
    ++unseals;
    return inner(sealed);
  };
  std::vector<std::string> lines;
  set_log_sink([&](const std::string& line) { lines.push_back(line); });
  for (std::string_view before : {std::string_view("SEALED-WITH-ANOTHER-KEY"), std::string_view("SEALED:[]")}) {
    put(before);
    unseals = 0;
    auto current = read_cookie_file(path_, counted);
    ASSERT_TRUE(write_saved_cookies(path_, two_cookies, counted, current).ok());
    EXPECT_EQ(unseals, 1) << before;
  }
  set_log_sink(nullptr);
  EXPECT_EQ(read_saved_cookies(path_, sealing()), two_cookies);
  std::ifstream kept(dir_ / "cookies.json.bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "SEALED-WITH-ANOTHER-KEY")
      << "the unreadable file is still kept aside from what was read";
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(CookieFile, APlainFileOfAnOlderVersionIsSealedWhereSealingIsThere) {
  put(two_cookies_text);
  auto plain = read_cookie_file(path_, sealing());
  EXPECT_TRUE(plain.plain);
  auto untouched = seal_plain_cookie_file(path_, plain, plain_protection());
  ASSERT_TRUE(untouched) << untouched.message();
  EXPECT_FALSE(*untouched) << "no sealing, nothing written";
  EXPECT_EQ(bytes(), two_cookies_text);

  auto sealed = seal_plain_cookie_file(path_, plain, sealing());
  ASSERT_TRUE(sealed) << sealed.message();
  EXPECT_TRUE(*sealed);
  EXPECT_EQ(bytes(), "SEALED:" + std::string(two_cookies_text));
  auto again = read_cookie_file(path_, sealing());
  EXPECT_FALSE(again.plain);
  EXPECT_EQ(again.records, two_cookies);
  auto twice = seal_plain_cookie_file(path_, again, sealing());
  ASSERT_TRUE(twice);
  EXPECT_FALSE(*twice) << "a sealed file stays as it is";

  for (std::string_view nothing : {std::string_view("[]"), std::string_view("[not json")}) {
    put(nothing);
    auto empty = seal_plain_cookie_file(path_, read_cookie_file(path_, sealing()), sealing());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty) << nothing;
    EXPECT_EQ(bytes(), nothing);
  }
}

TEST_F(CookieFile, AFolderThatCannotBeCreatedIsOneLineOfError) {
  put("a file where a folder is needed");
  for (auto written : {write_saved_cookies(path_ / "sub" / "cookies.json", two_cookies, plain_protection()),
                       write_empty_cookie_list(path_ / "sub" / "cookies.json")}) {
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.kind(), ErrorKind::platform);
    EXPECT_TRUE(written.message().starts_with("mkdir: ")) << written.message();
    EXPECT_EQ(written.message().find('\n'), std::string::npos);
  }
}

TEST_F(CookieFile, LivesInTheDataFolderOfTheApplication) {
  auto backend = std::make_unique<ostrel::testing::FakeBackend>();
  auto* fake = backend.get();
  fake->roaming = dir_;
  auto app = platform::AppBuilder().identifier("org.example.test").build(std::move(backend));
  ASSERT_TRUE(app.ok());
  auto located = locate_cookie_file(**app);
  ASSERT_TRUE(located.ok());
  EXPECT_EQ(*located, dir_ / "org.example.test" / "cookies.json");

  // The application's own protection facility round-trips.
  ASSERT_TRUE(write_saved_cookies(*located, two_cookies, app_protection(**app)).ok());
  EXPECT_EQ(read_saved_cookies(*located, app_protection(**app)), two_cookies);

  {
    std::lock_guard lock(fake->mutex);
    fake->roaming.reset();
  }
  auto missing = locate_cookie_file(**app);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind(), ErrorKind::unavailable);
  EXPECT_EQ(missing.message(), "app_data_dir: no roaming data folder");
}

}  // namespace
