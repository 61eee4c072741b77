// The updater's HTTP seam: GET over TLS with certificate and host-name
// validation, following redirects (resolved by url_reference.h, every hop
// held to the scheme rule). libcurl outside Windows (http_client_curl.cpp);
// WinHTTP on Windows, provided by the Windows backend. A body whose length
// is stated is held in one allocation of that size.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace ostrel::tray_base::updater {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  Headers headers;
  std::optional<std::chrono::milliseconds> timeout;  // whole request, redirects included; none: no limit
  // No request hangs: connecting has its own limit, and a transfer that
  // stays below `low_speed_bytes` per second for `low_speed_time` is dropped.
  std::chrono::milliseconds connect_timeout{30000};
  std::uint32_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
  // Bodies beyond this many bytes fail the request rather than fill memory.
  std::uint64_t max_body_bytes = 0;
  bool https_only = true;  // also for every redirect
  int max_redirects = 10;
  // Statuses whose body is never read (204: nothing to read).
  bool skip_body_on_no_content = true;
  // Called for every body chunk: its length and the stated Content-Length.
  std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)> on_chunk;
  // Once a stop is requested the request ends with ErrorKind::cancelled:
  // libcurl's within about a second, whatever it waits for (a name, a
  // connection, data); WinHTTP's between its steps and reads of the body.
  std::stop_token stop;
};

struct HttpResponse {
  int status = 0;
  std::string reason;  // the server's phrase, may be empty (HTTP/2)
  Headers headers;     // of the final response; names as sent
  std::string body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A response with any status, or a transport error (connection, TLS,
  // timeout, size cap) with its text.
  virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

// The platform's client. Trusts the system store, plus the build's test
// certificate when one is configured.
std::unique_ptr<HttpClient> make_default_http_client();

// libcurl client (not on Windows). `extra_ca_pem`: a PEM file trusted in
// addition to the system store; empty: none. `library`: the file libcurl is
// loaded from at the first request (empty: the system's).
std::unique_ptr<HttpClient> make_curl_http_client(const std::filesystem::path& extra_ca_pem,
                                                  const std::string& library = {});

// "404 Not Found" style text for a status code; the code alone when unknown.
std::string status_text(int status, const std::string& server_reason);
// The statuses whose "Location" the clients follow.
bool is_redirect_status(int status);

}  // namespace ostrel::tray_base::updater
