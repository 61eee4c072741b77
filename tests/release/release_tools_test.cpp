// The manifest writer and the release proof over a release folder made
// here, with packages signed by the real minisign.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../tray-base/updater/test_support.h"
#include "release/folder_http_client.h"
#include "release/manifest_writer.h"
#include "release/release_proof.h"
#include "tray-base/updater/base64.h"
#include "tray-base/updater/manifest.h"

namespace ostrel::release {
namespace {

using tray_base::updater::testing::MinisignKey;
using tray_base::updater::testing::read_file;
using tray_base::updater::testing::TempDir;
using tray_base::updater::testing::write_file;
namespace fs = std::filesystem;

constexpr const char* release_base = "https://downloads.test/ostrel-mail/";
constexpr const char* deb_name = "ostrel-mail_2.0.8_amd64.deb";
constexpr const char* exe_name = "ostrel-mail-2.0.8-setup.exe";
const std::string linux_key = "linux-" + tray_base::updater::this_running_copy({}).arch;

void sign(const MinisignKey& key, const fs::path& file) {
  write_file(file.string() + ".sig", tray_base::updater::testing::minisign_sign(key, file, false));
}

// A release folder as scripts/release.sh leaves it: both packages, their
// signatures beside them, latest.json.
struct ReleaseFolder {
  ReleaseFolder() : key(tmp.path / "key"), other(tmp.path / "other") {
    fs::create_directories(dir);
    write_file(dir / deb_name, "!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n");
    write_file(dir / exe_name, std::string("MZ\x90\x00 an installer", 17));
    sign(key, dir / deb_name);
    sign(key, dir / exe_name);
    write_manifest();
  }
  void write_manifest() {
    ManifestInput input{"2.0.8",
                        "Notes",
                        1797656465,
                        release_base,
                        {{System::on_linux, dir / deb_name}, {System::on_windows, dir / exe_name}}};
    auto text = manifest_text(input);
    ASSERT_TRUE(text) << text.message();
    write_file(dir / "latest.json", *text);
  }
  nlohmann::json manifest() const { return nlohmann::json::parse(read_file(dir / "latest.json")); }
  void set_manifest(const nlohmann::json& doc) { write_file(dir / "latest.json", doc.dump(2)); }

  ProofRequest request() const {
    ProofRequest r;
    r.settings.endpoints = {"https://updates.test/ostrel-mail/latest.json"};
    r.settings.pubkey = key.pubkey_base64();
    r.http = std::make_shared<FolderHttpClient>(dir, release_base);
    r.base_url = release_base;
    r.version = "2.0.8";
    r.previous = "2.0.7";
    r.systems = {System::on_linux, System::on_windows};
    r.folder = dir;
    return r;
  }

  TempDir tmp;
  fs::path dir = tmp.path / "release";
  MinisignKey key, other;
};

TEST(ReleaseProof, AGoodReleaseIsProvenForEveryPlatformKey) {
  ReleaseFolder release;
  auto proven = prove_release(release.request());
  ASSERT_TRUE(proven) << proven.message();
  ASSERT_EQ(proven->size(), 3u);
  EXPECT_EQ((*proven)[0].key, linux_key);
  EXPECT_EQ((*proven)[0].url, std::string(release_base) + deb_name);
  EXPECT_EQ((*proven)[0].kind, tray_base::updater::PackageKind::deb);
  EXPECT_EQ((*proven)[1].key, "windows-x86_64-nsis");
  EXPECT_EQ((*proven)[2].key, "windows-x86_64");
  for (int i : {1, 2}) {
    EXPECT_EQ((*proven)[i].url, std::string(release_base) + exe_name);
    EXPECT_EQ((*proven)[i].kind, tray_base::updater::PackageKind::nsis_exe);
    EXPECT_EQ((*proven)[i].version, "2.0.8");
  }
  // Without a previous release, any version is newer.
  auto request = release.request();
  request.previous.reset();
  EXPECT_TRUE(prove_release(request));
}

TEST(ReleaseProof, EveryMismatchStopsWithItsLine) {
  struct Case {
    const char* name;
    std::function<void(ReleaseFolder&, ProofRequest&)> change;
    std::string line;  // the refusal starts with it
  };
  const Case cases[] = {
      {"tampered package",
       [](ReleaseFolder& f, ProofRequest&) {
         auto bytes = read_file(f.dir / deb_name);
         bytes.back() ^= 1;
         write_file(f.dir / deb_name, bytes);
       },
       linux_key + ": The signature verification failed"},
      {"signed with another key",
       [](ReleaseFolder& f, ProofRequest&) {
         sign(f.other, f.dir / exe_name);
         f.write_manifest();
       },
       "windows-x86_64-nsis: The signature was created with a different key than the one provided"},
      {"same version as the previous release", [](ReleaseFolder&, ProofRequest& r) { r.previous = "2.0.8"; },
       "release 2.0.8 is not newer than the previous release 2.0.8"},
      {"older than the previous release", [](ReleaseFolder&, ProofRequest& r) { r.previous = "2.1.0"; },
       "release 2.0.8 is not newer than the previous release 2.1.0"},
      {"a Windows key missing",
       [](ReleaseFolder& f, ProofRequest&) {
         auto doc = f.manifest();
         doc["platforms"].erase("windows-x86_64-nsis");
         f.set_manifest(doc);
       },
       "the manifest has no package for windows-x86_64-nsis"},
      {"the Linux key missing",
       [](ReleaseFolder& f, ProofRequest&) {
         auto doc = f.manifest();
         doc["platforms"].erase(linux_key);
         f.set_manifest(doc);
       },
       "the manifest has no package for " + linux_key},
      {"bad date",
       [](ReleaseFolder& f, ProofRequest&) {
         auto doc = f.manifest();
         doc["pub_date"] = "2026-13-19T05:00:00Z";
         f.set_manifest(doc);
       },
       "the manifest: invalid value for `pub_date`: "},
      {"no date",
       [](ReleaseFolder& f, ProofRequest&) {
         auto doc = f.manifest();
         doc.erase("pub_date");
         f.set_manifest(doc);
       },
       "the manifest has no \"pub_date\""},
      {"another version than the release's", [](ReleaseFolder&, ProofRequest& r) { r.version = "2.0.9"; },
       "the manifest's version is 2.0.8, not 2.0.9"},
      {"packages under another address",
       [](ReleaseFolder& f, ProofRequest& r) {
         r.base_url = "https://cdn.test/";
         r.http = std::make_shared<FolderHttpClient>(f.dir, r.base_url);
       },
       linux_key + ": the package address " + std::string(release_base) + deb_name + " is not under the base address"},
      {"signature file beside the package differs",
       [](ReleaseFolder& f, ProofRequest&) { write_file(f.dir / (std::string(deb_name) + ".sig"), "other"); },
       linux_key + ": " + std::string(deb_name) + ".sig beside the package is not the signature the manifest carries"},
      {"Windows installer under the Linux key",
       [](ReleaseFolder& f, ProofRequest&) {
         auto doc = f.manifest();
         doc["platforms"][linux_key] = doc["platforms"]["windows-x86_64"];
         f.set_manifest(doc);
       },
       linux_key + ": the update package does not fit this system: "},
      {"no manifest", [](ReleaseFolder& f, ProofRequest&) { fs::remove(f.dir / "latest.json"); },
       linux_key + ": Could not fetch a valid release JSON from the remote"},
      {"a package missing", [](ReleaseFolder& f, ProofRequest&) { fs::remove(f.dir / exe_name); },
       "windows-x86_64-nsis: `Download request failed with status: 404 Not Found`"},
  };
  for (const auto& c : cases) {
    ReleaseFolder release;
    auto request = release.request();
    c.change(release, request);
    auto proven = prove_release(request);
    ASSERT_FALSE(proven) << c.name;
    EXPECT_TRUE(proven.message().starts_with(c.line)) << c.name << ": " << proven.message();
    EXPECT_EQ(proven.message().find('\n'), std::string::npos) << c.name;
  }
}

TEST(ReleaseProof, TheFolderServesOnlyItsOwnFiles) {
  ReleaseFolder release;
  write_file(release.tmp.path / "outside", "secret");
  FolderHttpClient client(release.dir, release_base);
  for (const std::string& url : {std::string(release_base) + "../outside", std::string(release_base) + "sub/x",
                                 std::string(release_base) + "%2e%2e/outside",
                                 std::string("https://other.test/") + deb_name, std::string(release_base)}) {
    tray_base::updater::HttpRequest request;
    request.url = url;
    auto response = client.get(request);
    ASSERT_TRUE(response) << url;
    EXPECT_EQ(response->status, 404) << url;
  }
  tray_base::updater::HttpRequest manifest;
  manifest.url = "https://anywhere.test/latest.json";
  manifest.headers = {{"Accept", "application/json"}};
  auto response = client.get(manifest);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, read_file(release.dir / "latest.json"));
}

TEST(SigningKey, AnotherKeyIsNamedByTheIdsMinisignPrints) {
  ReleaseFolder release;
  auto id = [](const MinisignKey& key) {
    auto text = read_file(key.pub);
    // minisign drops the id's leading zeros: it is not always 16 digits.
    const auto start = text.find("public key ") + 11;
    return text.substr(start, text.find_first_of(" \r\n", start) - start);
  };
  const auto data = read_file(release.dir / deb_name);
  const auto own = read_file(release.dir / (std::string(deb_name) + ".sig"));
  EXPECT_TRUE(check_signing_key(data, own, release.key.pubkey_base64()));
  auto st = check_signing_key(data, own, release.other.pubkey_base64());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.message(), "the signing key " + id(release.key) + " is not the update key " + id(release.other) +
                              " that the build embeds");
  EXPECT_FALSE(check_signing_key(data + "x", own, release.key.pubkey_base64()));
}

TEST(ReleaseOrder, NewerFollowsTheProgramsOrder) {
  EXPECT_TRUE(check_newer("2.0.8", "2.0.7"));
  EXPECT_TRUE(check_newer("2.0.10", "2.0.9"));  // numbers, not text
  EXPECT_TRUE(check_newer("2.0.7", "2.0.7-beta"));
  EXPECT_FALSE(check_newer("2.0.7", "2.0.7"));
  EXPECT_FALSE(check_newer("2.0.9", "2.0.10"));
  EXPECT_FALSE(check_newer("2.0.7", "2.x"));
}

TEST(ManifestWriter, WritesWhatTheProgramReads) {
  ReleaseFolder release;
  const std::string notes = "Fixes \"quoted\" things\nand ünïcode \\ too";
  ManifestInput input{"2.0.8",
                      notes,
                      951782400,
                      release_base,
                      {{System::on_linux, release.dir / deb_name}, {System::on_windows, release.dir / exe_name}}};
  auto text = manifest_text(input);
  ASSERT_TRUE(text) << text.message();
  auto parsed = tray_base::updater::parse_manifest(*text);
  ASSERT_TRUE(parsed) << parsed.message();
  EXPECT_EQ(parsed->version.to_string(), "2.0.8");
  EXPECT_EQ(parsed->notes, notes);
  EXPECT_EQ(parsed->pub_date, "2000-02-29T00:00:00Z");
  ASSERT_TRUE(parsed->platforms);
  EXPECT_EQ(parsed->platforms->size(), 3u);
  const auto& linux_entry = parsed->platforms->at(linux_key);
  EXPECT_EQ(linux_entry.url, std::string(release_base) + deb_name);
  EXPECT_EQ(tray_base::updater::base64_decode(linux_entry.signature).value_or(""),
            read_file(release.dir / (std::string(deb_name) + ".sig")));
  EXPECT_EQ(parsed->platforms->at("windows-x86_64").url, std::string(release_base) + exe_name);
  EXPECT_EQ(parsed->platforms->at("windows-x86_64-nsis").signature, parsed->platforms->at("windows-x86_64").signature);
}

TEST(ManifestWriter, RefusesWhatTheProgramCouldNotRead) {
  ReleaseFolder release;
  struct Case {
    std::string version, notes;
    bool unsigned_package;
    std::string line;
  };
  const Case cases[] = {
      {"2.0.08", "", false, "version 2.0.08: "},
      {"v2.0.8", "", false, "version v2.0.8: "},
      {"2.0.8", "bad \xff byte", false, "the release notes are not UTF-8 text"},
      {"2.0.8", "", true, "read "},
  };
  for (const auto& c : cases) {
    fs::path package = release.dir / deb_name;
    if (c.unsigned_package) {
      package = release.dir / "unsigned.deb";
      write_file(package, "x");
    }
    ManifestInput input{c.version, c.notes, 0, release_base, {{System::on_linux, package}}};
    auto text = manifest_text(input);
    ASSERT_FALSE(text) << c.version;
    EXPECT_TRUE(text.message().starts_with(c.line)) << text.message();
  }
}

TEST(ManifestWriter, PublicationTimeInRfc3339) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {1797656465, "2026-12-19T05:01:05Z"},
      {4102444800, "2100-01-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_rfc3339_utc(seconds), text) << seconds;
}

}  // namespace
}  // namespace ostrel::release
