#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/assets.h"

namespace {

using ostrel::embedded::index_html;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(StartPage, IsTheSourceFileByteForByteAt443Bytes) {
  std::ifstream in(OSTREL_APP_SOURCE_DIR "/index.html", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(index_html.size(), 443u);
  EXPECT_EQ(std::string(index_html), file.str());
}

TEST(StartPage, EveryLineEndsInCrLf) {
  ASSERT_TRUE(index_html.ends_with("\r\n"));
  for (size_t i = 0; i < index_html.size(); ++i) {
    if (index_html[i] == '\n') {
      EXPECT_TRUE(i > 0 && index_html[i - 1] == '\r') << "bare LF at " << i;
    }
    if (index_html[i] == '\r') {
      EXPECT_TRUE(i + 1 < index_html.size() && index_html[i + 1] == '\n') << "bare CR at " << i;
    }
  }
}

TEST(StartPage, SaysLoadingCentredOnGreyWithoutScriptOrNavigation) {
  for (std::string_view part :
       {"<!DOCTYPE html>", "<html lang=\"en\">", "<meta charset=\"utf-8\">", "content=\"width=device-width",
        "<title>Ostrel Mail</title>", "<p>Loading Ostrel Mail\xE2\x80\xA6</p>", "display: grid", "place-items: center",
        "system-ui", "color: #1d1d1f", "background: #f5f5f7", "margin: 0"}) {
    EXPECT_TRUE(contains(index_html, part)) << part;
  }
  for (std::string_view part : {"<script", "http-equiv", "href=", "src=", "...</p>"}) {
    EXPECT_FALSE(contains(index_html, part)) << part;
  }
}

}  // namespace
