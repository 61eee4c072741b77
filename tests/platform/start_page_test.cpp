#include "platform/start_page.h"

#include <gtest/gtest.h>

using namespace ostrel::platform;

TEST(StartPage, OnlyTheRootOfTheApplicationOriginServesThePage) {
  const std::string page = "<!doctype html><title>start</title>";
  struct Case {
    std::string url;
    int status;
  } cases[] = {
      {std::string(start_page_url), 200},
      {std::string(start_page_https_url), 200},
      {"ostrel-app://ostrel-app.invalid", 200},
      {"OSTREL-APP://Ostrel-App.Invalid/?from=restore#top", 200},
      {"ostrel-app://ostrel-app.invalid/index.html", 404},
      {"ostrel-app://ostrel-app.invalid/etc/passwd", 404},
      {"ostrel-app://ostrel-app.invalid/..%2F..%2Fetc%2Fpasswd", 404},
      {"ostrel-app://ostrel-app.invalid//", 404},
      {"ostrel-app://ostrel-app.invalid/__ostrel_win_chrome__/minimize", 404},
      {"ostrel-app://ostrel-app.invalid:8080/", 404},  // another origin
      {"ostrel-app://user@ostrel-app.invalid/", 404},
      {"ostrel-app://ostrel-app.invalid.example/", 404},
      {"ostrel-app://other.invalid/", 404},
      {"http://ostrel-app.invalid/", 404},
      {"file:///", 404},
      {"", 404},
  };
  for (const auto& c : cases) {
    auto reply = answer_app_request(c.url, page);
    EXPECT_EQ(reply.status, c.status) << c.url;
    if (c.status == 200) {
      EXPECT_EQ(reply.body, page) << c.url;
      EXPECT_EQ(reply.content_type, "text/html; charset=utf-8");
    } else {
      EXPECT_EQ(reply.body, "Not Found") << c.url;
      EXPECT_EQ(reply.reason, "Not Found");
    }
  }
  EXPECT_EQ(answer_app_request(start_page_url, "").status, 404) << "no page, nothing to serve";
}

TEST(StartPage, AddressesOnTheApplicationOriginInEitherForm) {
  for (std::string url :
       {"ostrel-app://ostrel-app.invalid/", "https://ostrel-app.invalid", "HTTPS://OSTREL-APP.INVALID/x",
        "https://ostrel-app.invalid?q", "https://ostrel-app.invalid#f"})
    EXPECT_TRUE(on_app_origin(url)) << url;
  for (std::string url : {"https://ostrel-app.invalid.example/", "https://ostrel-app.invalidx/",
                          "http://ostrel-app.invalid/", "https://ostrel-app.invalid:444/", "about:blank",
                          "https://www.example/ostrel-app.invalid/", "ostrel-app:ostrel-app.invalid"})
    EXPECT_FALSE(on_app_origin(url)) << url;
}
