#include "support/auth_cookie_names.h"
#include "ostrel-base/region.h"

#include "ostrel-base/cookie_store.h"
#include "ostrel-base/service_hosts.h"
#include "shell_fixture.h"

namespace ostrel::base::testing {
namespace {

const std::string& global_domain() { return cookie_root_domains()[0]; }
const std::string& cn_domain() { return cookie_root_domains()[2]; }

TEST(CanonicalRegionHost, MapsOnlyTheRegionHostsAndTheirBareDomains) {
  struct Case {
    std::string host;
    std::optional<std::string> expected;
  };
  auto upper = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  const std::vector<Case> cases = {
      {global_domain(), global_host()},
      {global_host(), global_host()},
      {cn_domain(), cn_host()},
      {".." + upper(cn_host()), cn_host()},
      {"." + upper(global_domain()), global_host()},
      {global_host() + ".", std::nullopt},
      {"mail." + global_domain(), std::nullopt},
      {global_host() + ":443", std::nullopt},
      {"x" + global_domain(), std::nullopt},
      {cookie_root_domains()[1], std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_region_host(c.host), c.expected) << c.host;
}

class RegionTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    build();
    init_settings();
  }
  nlohmann::json saved_settings() { return nlohmann::json::parse(read_file(settings_file())); }
  Url parsed(const std::string& text) { return *parse_url(text); }
};

TEST_F(RegionTest, SavesTheCanonicalHostAndWritesOnlyWhenItChanges) {
  save_host_preference(shell.tray, "." + global_domain());
  EXPECT_EQ(saved_settings()["ostrelHost"], global_host());

  // A file rewritten now would lose this marker.
  write_file(settings_file(), R"({"marker": true, "ostrelHost": ")" + global_host() + "\"}");
  save_host_preference(shell.tray, global_host());
  EXPECT_TRUE(saved_settings().contains("marker"));

  save_host_preference(shell.tray, "other.example");
  EXPECT_TRUE(saved_settings().contains("marker"));

  save_host_preference(shell.tray, cn_host());
  EXPECT_EQ(saved_settings()["ostrelHost"], cn_host());
  EXPECT_FALSE(saved_settings().contains("marker"));
}

TEST_F(RegionTest, ANonStringPreferenceIsNoneAndIsReplaced) {
  {
    auto state = (&shell.tray);
    std::lock_guard lock(state->settings_mutex);
    state->settings.extra["ostrelHost"] = 42;
  }
  EXPECT_EQ(read_host_preference(shell.tray), std::nullopt);
  save_host_preference(shell.tray, global_host());
  EXPECT_EQ(saved_settings()["ostrelHost"], global_host());
}

TEST_F(RegionTest, ClearRemovesTheKeyAndWritesOnlyWhenItWasThere) {
  save_host_preference(shell.tray, cn_host());
  clear_host_preference(shell.tray);
  EXPECT_FALSE(saved_settings().contains("ostrelHost"));

  write_file(settings_file(), R"({"marker": true})");
  clear_host_preference(shell.tray);
  EXPECT_TRUE(saved_settings().contains("marker"));
}

TEST_F(RegionTest, AFailedSaveIsLoggedAndKeptInMemory) {
  fs::remove(settings_file());
  fs::create_directories(settings_file() / "blocker");  // a folder where the file should be
  save_host_preference(shell.tray, global_host());
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[ostrel] save host preference: ", 0), 0u) << lines[0];
  EXPECT_EQ(read_host_preference(shell.tray), global_host());
}

TEST_F(RegionTest, UpdateRegionMovesTheStartAddressOntoTheRegionHost) {
  StartAddress start(parsed("https://" + global_host() + "/mail?x=1#top"));
  update_region(shell.tray, start, "mail." + global_domain());  // not a region host
  EXPECT_EQ(start.get().host, global_host());
  EXPECT_FALSE(fs::exists(settings_file()) && saved_settings().contains("ostrelHost"));

  update_region(shell.tray, start, cn_domain());
  EXPECT_EQ(start.get().text(), "https://" + cn_host() + "/mail?x=1#top");
  EXPECT_EQ(saved_settings()["ostrelHost"], cn_host());
}

TEST_F(RegionTest, StartHostChoice) {
  const auto start = parsed("https://" + global_host() + "/mail");
  EXPECT_EQ(choose_start_address(shell.tray, start).text(), start.text()) << "no preference";
  save_host_preference(shell.tray, cn_host());
  EXPECT_EQ(choose_start_address(shell.tray, start).host, cn_host());
  // An address that takes no host stays as parsed.
  EXPECT_EQ(choose_start_address(shell.tray, parsed("mailto:a@b")).text(), "mailto:a@b");
}

TEST_F(RegionTest, AChinaRegionSignInInTheCookieFileWinsOverThePreference) {
  StartAddress start(parsed("https://" + global_host() + "/mail"));
  EXPECT_EQ(follow_cookie_region(*app, shell.tray, start), std::nullopt) << "no cookie file";
  EXPECT_EQ(start.get().host, global_host());

  save_host_preference(shell.tray, global_host());
  StoredCookie auth{"",   ostrel::test::flip_case(ostrel::test::web_auth_cookie),
                    "v",  "." + cookie_root_domains()[3],
                    "/",  true,
                    true, 1,
                    "lax"};
  ASSERT_TRUE(write_saved_cookies(cookie_file(), {auth}, plain_protection()));
  auto moved = follow_cookie_region(*app, shell.tray, start);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->text(), "https://" + cn_host() + "/mail");
  EXPECT_EQ(start.get().host, cn_host());
  EXPECT_EQ(saved_settings()["ostrelHost"], cn_host());
}

}  // namespace
}  // namespace ostrel::base::testing
