// The updater's WinHTTP client against a local HTTPS server whose
// certificate is the test build's trusted test certificate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stop_token>

#include <nlohmann/json.hpp>

#include "tray-base/updater/http_client.h"
#include "win32_test_support.h"

namespace ostrel::win32_test {
namespace {

class WinHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port_file = std::getenv("OSTREL_TEST_HTTPS_PORT_FILE");
    if (!port_file) GTEST_SKIP() << "no test HTTPS server (run through ctest)";
    std::string path = port_file;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path seen from Wine
    port_ = read_file(std::wstring(path.begin(), path.end()));
    ASSERT_FALSE(port_.empty()) << "the test server wrote no port";
    client_ = tray_base::updater::make_default_http_client();
  }

  tray_base::updater::HttpRequest request(const std::string& path, const std::string& host = "127.0.0.1") {
    tray_base::updater::HttpRequest r;
    r.url = "https://" + host + ":" + port_ + path;
    r.headers = {{"Accept", "application/json"}, {"User-Agent", "ostrel-updater/2.0.7"}};
    r.timeout = std::chrono::seconds(30);
    return r;
  }

  std::string port_;
  std::unique_ptr<tray_base::updater::HttpClient> client_;
};

TEST_F(WinHttp, GetsBodyStatusAndHeaders) {
  auto r = request("/echo");
  std::uint64_t chunks = 0;
  std::optional<std::uint64_t> total;
  r.on_chunk = [&](std::size_t n, std::optional<std::uint64_t> length) {
    chunks += n;
    total = length;
  };
  auto response = client_->get(r);
  ASSERT_TRUE(response) << response.message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, "OK");
  auto sent = nlohmann::json::parse(response->body, nullptr, false);
  ASSERT_TRUE(sent.is_object()) << response->body;
  EXPECT_EQ(sent.value("accept", ""), "application/json");
  EXPECT_EQ(sent.value("user-agent", ""), "ostrel-updater/2.0.7");
  EXPECT_EQ(chunks, response->body.size());
  EXPECT_EQ(total, response->body.size());
  bool has_test_header = false;
  for (const auto& [name, value] : response->headers) has_test_header |= name == "X-Test" && value == "yes";
  EXPECT_TRUE(has_test_header);
}

TEST_F(WinHttp, StatusesWithoutTransportErrors) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  } cases[] = {{"/nocontent", 204, ""}, {"/missing", 404, "missing"}, {"/redirect", 200, ""}};
  for (const auto& c : cases) {
    auto response = client_->get(request(c.path));
    ASSERT_TRUE(response) << c.path << ": " << response.message();
    EXPECT_EQ(response->status, c.status) << c.path;
    if (!c.body.empty()) {
      EXPECT_EQ(response->body, c.body) << c.path;
    }
  }
}

TEST_F(WinHttp, RefusesWhatTheRequestForbids) {
  auto loop = request("/loop");
  loop.max_redirects = 3;
  auto capped = request("/big");
  capped.max_body_bytes = 1000;
  auto plain = request("/echo");
  plain.url = "http://127.0.0.1:" + port_ + "/echo";
  struct Case {
    const char* what;
    tray_base::updater::HttpRequest request;
    const char* message_part;
  } cases[] = {
      {"redirect loop", loop, "too many redirects"},
      {"body over the cap", capped, "exceeds the limit of 1000 bytes"},
      {"plain HTTP", plain, "non-HTTPS"},
      {"redirect to plain HTTP", request("/to-http"), "non-HTTPS"},
  };
  for (const auto& c : cases) {
    auto response = client_->get(c.request);
    ASSERT_FALSE(response) << c.what;
    EXPECT_NE(response.message().find(c.message_part), std::string::npos) << c.what << ": " << response.message();
  }
}

TEST_F(WinHttp, RelativeRedirectsResolveAsBrowsersDo) {
  struct Case {
    const char* start;
    const char* final_path;
  } cases[] = {
      {"/dir/relative", "/dir/echo?from=https://elsewhere.example/x"},  // keeps the base path; "://" in the query
      {"/dots/a/b", "/dir/echo"},                                       // dot segments
      {"/network-path", "/dir/echo"},                                   // "//host/x" names the host
  };
  for (const auto& c : cases) {
    auto response = client_->get(request(c.start));
    ASSERT_TRUE(response) << c.start << ": " << response.message();
    ASSERT_EQ(response->status, 200) << c.start;
    auto sent = nlohmann::json::parse(response->body, nullptr, false);
    ASSERT_TRUE(sent.is_object()) << response->body;
    EXPECT_EQ(sent.value("path", ""), c.final_path) << c.start;
  }
}

TEST_F(WinHttp, StalledAndTricklingServersFailInsteadOfHanging) {
  auto stall = request("/stall");
  auto trickle = request("/trickle");
  auto slow_overall = request("/trickle");
  for (auto* r : {&stall, &trickle}) {
    r->low_speed_bytes = 1024;
    r->low_speed_time = std::chrono::seconds(1);
  }
  slow_overall.low_speed_bytes = 10;  // the trickle is fast enough, the deadline is not
  slow_overall.timeout = std::chrono::milliseconds(1500);
  struct Case {
    const char* what;
    tray_base::updater::HttpRequest request;
    const char* message_part;
  } cases[] = {
      {"stall after the headers", stall, "http: reading from"},
      {"trickle under the low-speed limit", trickle, "slower than 1024 bytes per second for 1 seconds"},
      {"overall deadline", slow_overall, "timed out"},
  };
  for (const auto& c : cases) {
    auto response = client_->get(c.request);
    ASSERT_FALSE(response) << c.what;
    EXPECT_NE(response.message().find(c.message_part), std::string::npos) << c.what << ": " << response.message();
  }
}

// A stop is seen before a request starts and between reads of its body
// (the trickle would go on for half a minute).
TEST_F(WinHttp, AStopEndsTheRequestBeforeItStartsAndBetweenReads) {
  std::stop_source before;
  before.request_stop();
  auto early = request("/echo");
  early.stop = before.get_token();

  std::stop_source during;
  auto trickle = request("/trickle");
  trickle.stop = during.get_token();
  trickle.on_chunk = [&](std::size_t, std::optional<std::uint64_t>) { during.request_stop(); };

  for (auto* r : {&early, &trickle}) {
    auto response = client_->get(*r);
    ASSERT_FALSE(response) << r->url;
    EXPECT_EQ(response.kind(), ErrorKind::cancelled) << response.message();
    EXPECT_EQ(response.message(), "http: request to " + r->url + " stopped");
  }
}

TEST_F(WinHttp, ChecksTheHostNameEvenForTheTestCertificate) {
  // The test certificate names 127.0.0.1 only.
  auto response = client_->get(request("/echo", "localhost"));
  EXPECT_FALSE(response) << "a certificate for another name was accepted";
}

}  // namespace
}  // namespace ostrel::win32_test
