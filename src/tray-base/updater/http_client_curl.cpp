// libcurl implementation of the HTTP seam.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "curl_library.h"
#include "http_client.h"
#include "ostrel/build_config.h"
#include "core/whole_file.h"
#include "url_reference.h"

namespace ostrel::tray_base::updater {
namespace {

std::string read_file(const std::filesystem::path& path) {
  return read_whole_file(path).value_or(std::string());  // no file, no extra trust
}

// A server that is not there or too slow to answer differs from one that
// answered wrongly.
ErrorKind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorKind::timed_out;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return ErrorKind::unavailable;
    default: return ErrorKind::platform;
  }
}

// A body without a stated length arrives in blocks of this size: a string
// that grows by doubling would hold up to twice the body (and copy it at
// every step); the blocks are joined once at the end, each freed as it is
// copied, so the peak stays near the body's size.
constexpr std::size_t block_bytes = 4u << 20;

struct Transfer {
  const CurlLibrary* api = nullptr;
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  std::vector<std::string> blocks;  // the body so far, when no length was stated
  std::size_t received = 0;
  bool over_cap = false;

  void keep(const char* data, std::size_t n, bool sized) {
    received += n;
    if (sized) {
      response.body.append(data, n);
      return;
    }
    while (n > 0) {
      if (blocks.empty() || blocks.back().size() == block_bytes) {
        blocks.emplace_back();
        blocks.back().reserve(block_bytes);
      }
      std::size_t part = std::min(n, block_bytes - blocks.back().size());
      blocks.back().append(data, part);
      data += part;
      n -= part;
    }
  }
  void join_blocks() {
    if (blocks.empty()) return;
    std::size_t total = response.body.size();
    for (const auto& block : blocks) total += block.size();
    response.body.reserve(total);
    for (auto& block : blocks) {
      response.body.append(block);
      std::string().swap(block);
    }
    blocks.clear();
  }
};

std::string trim(std::string s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line = trim(std::string(data, size * count));
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim one): start afresh.
    t->response.headers.clear();
    auto first = line.find(' ');
    auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    t->response.reason = second == std::string::npos ? "" : trim(line.substr(second + 1));
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->request->stop.stop_requested()) return 0;  // aborts the transfer
  if (t->request->max_body_bytes && t->received + n > t->request->max_body_bytes) {
    t->over_cap = true;
    return 0;  // aborts the transfer
  }
  curl_off_t length = -1;
  t->api->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // One allocation of the stated size instead of a doubling string, so a
  // package's peak stays near its size (a stated length over the cap has
  // already failed the request).
  if (t->received == 0 && length > 0) t->response.body.reserve(static_cast<std::size_t>(length));
  t->keep(data, n, length > 0);
  if (t->request->on_chunk)
    t->request->on_chunk(n,
                         length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
  return n;
}

// libcurl calls this about once a second at the least, in every phase of
// the request (the name lookup too): a non-zero answer ends it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->request->stop.stop_requested() ? 1 : 0;
}

using Clock = std::chrono::steady_clock;

Error stopped(const std::string& url) {
  return make_error(ErrorKind::cancelled, "http: request to " + url + " stopped");
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient(std::filesystem::path extra_ca, std::string library)
      : extra_ca_(std::move(extra_ca)), library_(library.empty() ? curl_library_name : std::move(library)) {}

  // Redirects are followed here rather than by libcurl, so that both
  // clients resolve them alike and every hop meets the scheme rule.
  Result<HttpResponse> get(const HttpRequest& request) override {
    auto api = load_curl_library(library_);  // on the caller's thread, once per process
    if (!api) return api.error();
    std::optional<Clock::time_point> deadline;
    if (request.timeout) deadline = Clock::now() + *request.timeout;
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
      if (request.stop.stop_requested()) return stopped(url);
      if (request.https_only && !is_https_url(url))
        return make_error(ErrorKind::invalid_input, "http: refusing a non-HTTPS address: " + url);
      auto response = fetch(**api, url, request, deadline);
      if (!response) return response.error();
      auto location = header_value(response->headers, "Location");
      if (!is_redirect_status(response->status) || !location) return response;
      if (hop >= request.max_redirects)
        return make_error(ErrorKind::invalid_input, "http: too many redirects from " + request.url);
      url = resolve_reference(url, *location);
    }
  }

 private:
  static std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          }))
        return value;
    return std::nullopt;
  }

  Result<HttpResponse> fetch(const CurlLibrary& api, const std::string& url, const HttpRequest& request,
                             const std::optional<Clock::time_point>& deadline) {
    std::unique_ptr<CURL, void (*)(CURL*)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl) return make_error(ErrorKind::platform, "http: could not create a request");
    Transfer t;
    t.api = &api;
    t.request = &request;
    t.curl = curl.get();
    char error[CURL_ERROR_SIZE] = {0};

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
      headers = api.slist_append(headers, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, api.slist_free_all);

    CURL* c = curl.get();
    const std::string wire_url = without_fragment(url);
    const char* protocols = request.https_only ? "https" : "http,https";
    api.easy_setopt(c, CURLOPT_URL, wire_url.c_str());
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // An ended request does not wait for the name lookup's thread, which
    // finishes and frees itself on its own.
    api.easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed_bytes));
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return make_error(ErrorKind::timed_out, "http: request to " + request.url + " timed out");
      api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    if (request.max_body_bytes)
      api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));

    // CURLOPT_CAINFO would replace the system store; the blob holds both.
    std::string ca_blob;
    if (!extra_ca_.empty()) {
      auto extra = read_file(extra_ca_);
      if (extra.empty())
        return make_error(ErrorKind::unavailable, "http: cannot read trusted certificate " + extra_ca_.string());
      char* system_bundle = nullptr;
      api.easy_getinfo(c, CURLINFO_CAINFO, &system_bundle);
      if (system_bundle) ca_blob = read_file(system_bundle);
      ca_blob += "\n" + extra;
      curl_blob blob{ca_blob.data(), ca_blob.size(), CURL_BLOB_NOCOPY};
      api.easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }

    CURLcode rc = api.easy_perform(c);
    if (rc != CURLE_OK && request.stop.stop_requested()) return stopped(url);
    if (t.over_cap || rc == CURLE_FILESIZE_EXCEEDED)
      return make_error(ErrorKind::invalid_input, "http: response from " + url + " exceeds the limit of " +
                                                      std::to_string(request.max_body_bytes) + " bytes");
    if (rc != CURLE_OK)
      return make_error(kind_of(rc),
                        "http: request to " + url + " failed: " + (error[0] ? error : api.easy_strerror(rc)));
    long status = 0;
    api.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    t.join_blocks();
    if (status == 204 && request.skip_body_on_no_content) t.response.body.clear();
    return std::move(t.response);
  }

  std::filesystem::path extra_ca_;
  std::string library_;
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_http_client(const std::filesystem::path& extra_ca_pem,
                                                  const std::string& library) {
  return std::make_unique<CurlHttpClient>(extra_ca_pem, library);
}

std::unique_ptr<HttpClient> make_default_http_client() {
  return make_curl_http_client(std::filesystem::path(std::string(build_config::test_trust_cert)));
}

}  // namespace ostrel::tray_base::updater
