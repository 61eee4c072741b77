#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/assets.h"
#include "app/start_page_language.h"
#include "platform/translation.h"

namespace {

using ostrel::embedded::index_html;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

TEST(StartPage, IsTheSourceFileByteForByteAt589Bytes) {
  std::ifstream in(OSTREL_APP_SOURCE_DIR "/index.html", std::ios::binary);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(index_html.size(), 589u);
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
        "system-ui", "color: #1d1d1f", "background: #f5f5f7", "margin: 0",
        // Dark under a dark desktop, as the bar above it.
        "<meta name=\"color-scheme\" content=\"light dark\">", "@media (prefers-color-scheme: dark)",
        "background: #1d1d1f"}) {
    EXPECT_TRUE(contains(index_html, part)) << part;
  }
  for (std::string_view part : {"<script", "http-equiv", "href=", "src=", "...</p>"}) {
    EXPECT_FALSE(contains(index_html, part)) << part;
  }
}

std::string japanese(std::string_view english) {
  if (english == "Loading {name}\xE2\x80\xA6")
    return "{name} \xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x80";
  if (english == "en") return "ja";
  return {};
}

TEST(StartPage, InTheUsersLanguageWithItsLangAttribute) {
  using ostrel::app::start_page_in_language;
  // English: the embedded bytes, untouched.
  EXPECT_EQ(start_page_in_language(index_html, "Ostrel Mail"), std::string(index_html));
  ostrel::platform::set_translation_lookup(japanese);
  auto page = start_page_in_language(index_html, "Ostrel Mail");
  ostrel::platform::set_translation_lookup(nullptr);
  EXPECT_TRUE(contains(page, "<p>Ostrel Mail \xE3\x82\x92\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x82\x80</p>"))
      << page;
  EXPECT_TRUE(contains(page, "<html lang=\"ja\">")) << page;
  EXPECT_FALSE(contains(page, "Loading"));
  EXPECT_TRUE(contains(page, "<title>Ostrel Mail</title>"));
  // A build whose page says something else is left as it is.
  ostrel::platform::set_translation_lookup(japanese);
  EXPECT_EQ(start_page_in_language("<html lang=\"en\"><p>Hello</p>", "Ostrel Mail"), "<html lang=\"en\"><p>Hello</p>");
  ostrel::platform::set_translation_lookup(nullptr);
}

}  // namespace
