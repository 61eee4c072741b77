#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "app/assets.h"
#include "app/build_settings.h"
#include "ostrel/build_config.h"
#include "core/thread.h"

namespace {

std::uint32_t big_endian(std::string_view bytes, size_t at) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(std::string_view png) {
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  return {big_endian(png, 16), big_endian(png, 20)};
}

TEST(BuildSettings, CarryTheBuildConfiguration) {
  auto settings = ostrel::app::materialize_build_settings();
  ASSERT_TRUE(settings.ok()) << settings.message();
  EXPECT_EQ(settings->product_name, "Ostrel Mail");
  EXPECT_EQ(settings->version, ostrel::build_config::version);
  EXPECT_EQ(settings->identifier, ostrel::build_config::app_identifier);
  EXPECT_EQ(settings->self_updater, ostrel::build_config::self_updater);
  EXPECT_EQ(settings->start_page_html, ostrel::embedded::index_html);
  EXPECT_EQ(settings->default_icon.png, ostrel::embedded::icon_128_png);
  EXPECT_EQ(settings->default_icon.ico, ostrel::embedded::icon_ico);
}

TEST(BuildSettings, MaterialiseOnTheEightMebibyteWorker) {
  std::optional<ostrel::Result<ostrel::app::BuildSettings>> made;
  auto ran = ostrel::run_on_thread_with_stack(std::size_t{8} * 1024 * 1024,
                                              [&] { made = ostrel::app::materialize_build_settings(); });
  ASSERT_TRUE(ran.ok()) << ran.message();
  ASSERT_TRUE(made && made->ok());
  EXPECT_EQ((*made)->identifier, ostrel::build_config::app_identifier);
}

TEST(Icons, PngsHaveTheirSizes) {
  struct Case {
    std::string_view png;
    std::uint32_t side;
  };
  for (auto [png, side] : {Case{ostrel::embedded::icon_32_png, 32}, Case{ostrel::embedded::icon_128_png, 128},
                           Case{ostrel::embedded::icon_128_2x_png, 256}}) {
    SCOPED_TRACE(side);
    auto [w, h] = png_size(png);
    EXPECT_EQ(w, side);
    EXPECT_EQ(h, side);
  }
}

TEST(Icons, IcoAndIcnsAreWellFormed) {
  auto ico = ostrel::embedded::icon_ico;
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(ico.substr(0, 4), std::string_view("\0\0\1\0", 4));  // reserved, type 1 = icon
  int count = static_cast<unsigned char>(ico[4]) | static_cast<unsigned char>(ico[5]) << 8;
  EXPECT_GE(count, 3);
  ASSERT_GE(ico.size(), 6u + 16u * count);
  for (int i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    auto size = static_cast<unsigned char>(ico[entry + 8]) | static_cast<unsigned char>(ico[entry + 9]) << 8 |
                static_cast<unsigned char>(ico[entry + 10]) << 16;
    auto offset = static_cast<unsigned char>(ico[entry + 12]) | static_cast<unsigned char>(ico[entry + 13]) << 8 |
                  static_cast<unsigned char>(ico[entry + 14]) << 16;
    EXPECT_LE(static_cast<size_t>(offset) + size, ico.size()) << "image " << i;
  }

  auto icns = ostrel::embedded::icon_icns;
  ASSERT_TRUE(icns.starts_with("icns"));
  ASSERT_EQ(big_endian(icns, 4), icns.size());
  size_t at = 8, entries = 0;
  while (at < icns.size()) {
    auto length = big_endian(icns, at + 4);
    ASSERT_GE(length, 8u);
    EXPECT_EQ(icns.substr(at + 8, 4), "\x89PNG");
    at += length;
    ++entries;
  }
  EXPECT_EQ(at, icns.size());
  EXPECT_EQ(entries, 4u);
}

}  // namespace
