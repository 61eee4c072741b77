#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

using ostrel::is_valid_utf8;

TEST(Utf8, WellFormedTextOnly) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x93\x8e \xf4\x8f\xbf\xbf"));
  struct Case {
    const char* name;
    std::string text;
  } bad[] = {
      {"byte never used", "\xff"},
      {"cut short", "\xc3"},
      {"cut short at the end", "a\xe2\x80"},
      {"overlong slash", "\xc0\xaf"},
      {"overlong three bytes", "\xe0\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80"},
      {"lone continuation", "\x80"},
      {"continuation expected", "\xe2\x28\xa1"},
  };
  for (const auto& c : bad) EXPECT_FALSE(is_valid_utf8(c.text)) << c.name;
}
