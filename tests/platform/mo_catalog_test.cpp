#include "platform/mo_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/whole_file.h"

namespace ostrel::platform {
namespace {

std::string fixture(const char* order) {
  auto path = std::filesystem::path(OSTREL_TEST_CATALOG_DIR) / (std::string("catalog_fixture_") + order + ".mo");
  auto bytes = read_whole_file(path);
  return bytes ? *bytes : std::string();
}

TEST(MoCatalog, ReadsWhatMsgfmtWritesInBothByteOrders) {
  for (const char* order : {"little", "big"}) {
    auto bytes = fixture(order);
    if (bytes.empty()) GTEST_SKIP() << "the compiled fixture is not readable here";
    auto catalog = MoCatalog::parse(bytes);
    ASSERT_TRUE(catalog) << order << ": " << catalog.message();
    struct Case {
      const char* original;
      const char* want;  // nullptr: not in the catalog
    };
    const Case cases[] = {
        {"Quit", "Beenden"},
        {"Show {name}", "{name} anzeigen"},
        {"Open", "Öffnen"},
        {"Could not install the update.\n\n{cause}", "Die Aktualisierung konnte nicht installiert werden.\n\n{cause}"},
        {"Zzz last", "Zuletzt"},
        {"Untranslated", nullptr},
        {"Fuzzy", nullptr},
        {"Sign Out", nullptr},  // only under a context
        {"Qui", nullptr},
        {"Quit ", nullptr},
        {"A before everything", nullptr},
    };
    for (const auto& c : cases) {
      auto found = catalog->find(c.original);
      if (c.want) {
        ASSERT_TRUE(found) << order << ": " << c.original;
        EXPECT_EQ(*found, c.want) << order;
      } else {
        EXPECT_FALSE(found) << order << ": " << c.original;
      }
    }
  }
}

TEST(MoCatalog, CountingTextsFollowTheCatalogsPluralRule) {
  auto bytes = fixture("little");
  if (bytes.empty()) GTEST_SKIP() << "the compiled fixture is not readable here";
  auto catalog = MoCatalog::parse(bytes);
  ASSERT_TRUE(catalog);
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "{count} Treffer insgesamt"}, {1, "{count} Treffer"}, {2, "{count} Treffer insgesamt"}};
  for (const auto& [n, want] : cases)
    EXPECT_EQ(catalog->find_plural("{count} match", "{count} matches", n).value_or(""), want) << n;
  EXPECT_FALSE(catalog->find_plural("{count} match", "{count} hits", 2));
  EXPECT_FALSE(catalog->find("{count} match"));  // a counting text is not found as a plain one
}

TEST(MoCatalog, RefusesBytesThatAreNoCatalog) {
  auto good = fixture("little");
  if (good.empty()) GTEST_SKIP() << "the compiled fixture is not readable here";
  auto with_word = [&](std::size_t offset, std::uint32_t value) {
    auto bytes = good;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
  };
  auto first_string = [&] {  // offset field of the first original
    std::uint32_t table = 0;
    for (int i = 3; i >= 0; --i) table = (table << 8) | static_cast<unsigned char>(good[12 + i]);
    return static_cast<std::size_t>(table) + 4;
  }();
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"short", good.substr(0, 12)},
      {"text", std::string(64, 'x')},
      {"cut", good.substr(0, good.size() / 2)},
      {"major revision", with_word(4, 0x00010000)},
      {"count beyond the file", with_word(8, 0x10000000)},
      {"table beyond the file", with_word(12, 0x7ffffff0)},
      {"string beyond the file", with_word(first_string, 0x7ffffff0)},
  };
  for (const auto& c : cases) EXPECT_FALSE(MoCatalog::parse(c.bytes)) << c.label;
  EXPECT_TRUE(MoCatalog::parse(good));
}

}  // namespace
}  // namespace ostrel::platform
