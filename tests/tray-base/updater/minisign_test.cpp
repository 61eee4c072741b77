// Verification against signatures made by the real minisign program, plus
// the vector published in minisign's documentation.
#include "tray-base/updater/minisign.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "tray-base/updater/base64.h"

namespace ostrel::tray_base::updater {
namespace {

using namespace testing;

class MinisignTest : public ::testing::Test {
 protected:
  // A failure here must fail the tests, not skip them.
  static void SetUpTestSuite() {
    try {
      dir_ = new TempDir();
      key_ = new MinisignKey(dir_->path / "key");
      other_ = new MinisignKey(dir_->path / "other");
      write_file(dir_->path / "package.bin", payload());
    } catch (const std::exception& e) {
      setup_error_ = e.what();
    }
  }
  void SetUp() override { ASSERT_TRUE(setup_error_.empty()) << "minisign keys: " << setup_error_; }
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete dir_;
  }
  static std::string payload() {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
    return bytes;
  }
  static std::string sign(const MinisignKey& key, bool legacy, const std::string& comment = "") {
    return minisign_sign(key, dir_->path / "package.bin", legacy, comment);
  }
  static Status verify(const std::string& data, const std::string& sig_text, const MinisignKey& key) {
    return verify_package_signature(data, base64_encode(sig_text), key.pubkey_base64());
  }

  static TempDir* dir_;
  static MinisignKey* key_;
  static MinisignKey* other_;
  static std::string setup_error_;
};
std::string MinisignTest::setup_error_;
TempDir* MinisignTest::dir_;
MinisignKey* MinisignTest::key_;
MinisignKey* MinisignTest::other_;

TEST_F(MinisignTest, BothAlgorithmsVerify) {
  for (bool legacy : {false, true}) {
    auto sig = sign(*key_, legacy, "timestamp:1\tfile:package.bin");
    auto parsed = parse_minisign_signature(sig);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->prehashed, !legacy);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tfile:package.bin");
    auto status = verify(payload(), sig, *key_);
    EXPECT_TRUE(status.ok()) << (legacy ? "Ed: " : "ED: ") << (status ? "" : status.message());
  }
}

TEST_F(MinisignTest, Rejections) {
  auto good = sign(*key_, false, "release 2.1.0");
  auto good_legacy = sign(*key_, true, "release 2.1.0");
  std::string flipped = payload();
  flipped[5000] ^= 0x01;

  std::string edited_comment = good;
  edited_comment.replace(edited_comment.find("release 2.1.0"), 13, "release 9.9.9");

  // Trusted comment and global signature taken from a signature of other data.
  write_file(dir_->path / "other.bin", "other data");
  auto other_comment = minisign_sign(*key_, dir_->path / "other.bin", false, "release 2.1.0");
  std::string swapped =
      good.substr(0, good.find("trusted comment:")) + other_comment.substr(other_comment.find("trusted comment:"));

  struct Case {
    const char* name;
    std::string data, sig;
    const MinisignKey* key;
    std::string_view error;
  } cases[] = {
      {"flipped byte, prehashed", flipped, good, key_, verification_failed},
      {"flipped byte, legacy", flipped, good_legacy, key_, verification_failed},
      {"another key", payload(), sign(*other_, false), key_, different_key},
      {"edited trusted comment", payload(), edited_comment, key_, verification_failed},
      {"trusted comment of another signature", payload(), swapped, key_, verification_failed},
      {"not a signature file", payload(), "hello", key_, invalid_minisign_encoding},
      {"missing global signature", payload(), good.substr(0, good.find("trusted comment:")), key_,
       invalid_minisign_encoding},
  };
  for (const auto& c : cases) {
    auto status = verify(c.data, c.sig, *c.key);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.kind(), ErrorKind::invalid_input) << c.name;
    EXPECT_EQ(status.message(), c.error) << c.name;
  }
}

TEST_F(MinisignTest, SignatureThatIsNotUtf8) {
  auto status = verify_package_signature(payload(), base64_encode("\xff\xfe untrusted"), key_->pubkey_base64());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.kind(), ErrorKind::invalid_input);
  EXPECT_NE(status.message().find("must be valid base64"), std::string::npos) << status.message();
  EXPECT_NE(status.message().find(".sig file as a string"), std::string::npos) << status.message();

  auto not_base64 = verify_package_signature(payload(), "%%%", key_->pubkey_base64());
  ASSERT_FALSE(not_base64.ok());
  EXPECT_EQ(not_base64.kind(), ErrorKind::invalid_input);
  EXPECT_NE(not_base64.message().find("must be valid base64"), std::string::npos);
}

TEST_F(MinisignTest, UnexpectedAlgorithmAndBadKey) {
  auto sig = sign(*key_, false);
  auto lines_start = sig.find('\n') + 1;
  auto raw = base64_decode(sig.substr(lines_start, sig.find('\n', lines_start) - lines_start));
  ASSERT_TRUE(raw.ok());
  std::string tampered = *raw;
  tampered[1] = 'X';
  std::string text = sig.substr(0, lines_start) + base64_encode(tampered) + sig.substr(sig.find('\n', lines_start));
  auto status = verify(payload(), text, *key_);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), unexpected_algorithm);

  auto bad_key = verify_package_signature(payload(), base64_encode(sig), base64_encode("untrusted comment: x\nRWQ=\n"));
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(bad_key.message(), invalid_minisign_encoding);
}

// Published in minisign's documentation: the message is the four bytes "test".
TEST(MinisignKnownAnswer, PublishedVector) {
  const std::string pub =
      "untrusted comment: minisign public key\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n";
  const std::string sig =
      "untrusted comment: signature from minisign secret key\n"
      "RWQf6LRCGA9i59SLOFxz6NxvASXDJeRtuZykwQepbDEGt87ig1BNpWaVWuNrm73YiIiJbq71Wi+dP9eKL8OC351vwIasSSbXxwA=\n"
      "trusted comment: timestamp:1555779966\tfile:test\n"
      "QtKMXWyYcwdpZAlPF7tE2ENJkRd1ujvKjlj1m9RtHTBnZPa5WKU5uWRs5GoP5M/VqE81QFuMKI5k/SfNQUaOAA==\n";
  EXPECT_TRUE(verify_package_signature("test", base64_encode(sig), base64_encode(pub)).ok());
  auto wrong = verify_package_signature("test\n", base64_encode(sig), base64_encode(pub));
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.message(), verification_failed);
  // A bare key line is accepted too.
  auto key = parse_minisign_public_key("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");
  ASSERT_TRUE(key.ok());
  auto parsed = parse_minisign_signature(sig);
  ASSERT_TRUE(parsed.ok());
  EXPECT_FALSE(parsed->prehashed);
  EXPECT_TRUE(minisign_verify(*key, *parsed, "test").ok());

  // The signed comment names the file "test": another name is refused, and
  // a comment rewritten to name another file no longer verifies at all.
  EXPECT_TRUE(verify_package_signature("test", base64_encode(sig), base64_encode(pub), "test").ok());
  auto renamed = verify_package_signature("test", base64_encode(sig), base64_encode(pub), "setup-3.0.0.exe");
  ASSERT_FALSE(renamed.ok());
  EXPECT_EQ(renamed.kind(), ErrorKind::invalid_input);
  EXPECT_EQ(renamed.message(), std::string(signed_for_another_file) + "`test`, not `setup-3.0.0.exe`");
  std::string forged = sig;
  forged.replace(forged.find("file:test"), 9, "file:next");
  auto forged_result = verify_package_signature("test", base64_encode(forged), base64_encode(pub), "next");
  ASSERT_FALSE(forged_result.ok());
  EXPECT_EQ(forged_result.message(), verification_failed);
}

TEST(MinisignTrustedComment, FileNameField) {
  std::pair<const char*, std::optional<std::string>> cases[] = {
      {"timestamp:1555779966\tfile:test", "test"},
      {"timestamp:1\tfile:setup 2.exe\thashed", "setup 2.exe"},
      {"file:a.deb", "a.deb"},
      {"file:", ""},
      {"timestamp:1", std::nullopt},
      {"release 2.1.0 (profile:file:x)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [comment, name] : cases) EXPECT_EQ(signed_file_name(comment), name) << comment;
}

}  // namespace
}  // namespace ostrel::tray_base::updater
