// The updater's HTTP client on Windows: WinHTTP with the system's automatic
// proxy and its certificate validation. Redirects are followed here, so that
// every hop is held to the request's scheme rule and redirect limit.
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>

#include "http_client.h"
#include "ostrel/build_config.h"
#include "core/whole_file.h"
#include "core/windows_text.h"
#include "url_reference.h"

namespace ostrel::tray_base::updater {
namespace {

using ostrel::last_error_text;
using ostrel::narrow;
using ostrel::widen;

struct InternetHandle {
  HINTERNET h = nullptr;
  explicit InternetHandle(HINTERNET handle = nullptr) : h(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (h) WinHttpCloseHandle(h);
  }
};

std::string winhttp_error(const std::string& step, DWORD code = GetLastError()) {
  // WinHTTP's texts live in winhttp.dll, not in the system table.
  return step + ": " + last_error_text(code, GetModuleHandleW(L"winhttp.dll"));
}

// The build's test certificate (DER), when this is a test build.
std::string test_certificate() {
  if (build_config::test_trust_cert.empty()) return {};
  std::string text =
      read_whole_file(std::filesystem::path(widen(build_config::test_trust_cert))).value_or(std::string());
  DWORD size = 0;
  if (text.empty() || !CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                                            nullptr, &size, nullptr, nullptr))
    return {};
  std::string der(size, '\0');
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  der.resize(size);
  return der;
}

// Whether the server's certificate is the test certificate or was issued by it.
bool server_uses_test_certificate(HINTERNET request, const std::string& test_der) {
  PCCERT_CONTEXT server = nullptr;
  DWORD size = sizeof server;  // NOLINT(bugprone-sizeof-expression): the option's value is the pointer
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) return false;
  PCCERT_CONTEXT trusted = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(test_der.data()), static_cast<DWORD>(test_der.size()));
  bool match = false;
  if (trusted) {
    match = server->cbCertEncoded == trusted->cbCertEncoded &&
            std::equal(server->pbCertEncoded, server->pbCertEncoded + server->cbCertEncoded, trusted->pbCertEncoded);
    if (!match)
      match = CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                                const_cast<CERT_CONTEXT*>(server), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                                const_cast<CERT_CONTEXT*>(trusted), 0, nullptr) != FALSE;
    CertFreeCertificateContext(trusted);
  }
  CertFreeCertificateContext(server);
  return match;
}

std::wstring query_header(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return value;
}

std::string trim(std::string s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

Headers parse_headers(const std::string& raw) {
  Headers headers;
  std::istringstream lines(raw);
  std::string line;
  std::getline(lines, line);  // the status line
  while (std::getline(lines, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return headers;
}

// A stop is seen between the steps of a request and between reads of its
// body; a wait WinHTTP is blocked in (synchronous mode has no cancel) runs
// to its own limit first.
Error stopped(const std::string& url) {
  return make_error(ErrorKind::cancelled, "http: request to " + url + " stopped");
}

class WinHttpClient : public HttpClient {
 public:
  WinHttpClient() : test_der_(test_certificate()) {}

  Result<HttpResponse> get(const HttpRequest& request) override {
    InternetHandle session(WinHttpOpen(user_agent(request).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    // Before Windows 8.1 there is no automatic proxy: take the configured one.
    if (!session.h)
      session.h = WinHttpOpen(user_agent(request).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session.h) return make_error(ErrorKind::platform, winhttp_error("http: WinHttpOpen"));
    // Name resolution and connecting have their own limit; sending and
    // receiving wait at most the low-speed period for any data at all (a
    // stalled server), and each hop is cut to what the deadline leaves.
    int connect_ms = static_cast<int>(request.connect_timeout.count());
    int stall_ms = static_cast<int>(stall_period_ms(request));
    WinHttpSetTimeouts(session.h, connect_ms, connect_ms, stall_ms, stall_ms);
    ULONGLONG deadline = request.timeout ? GetTickCount64() + request.timeout->count() : 0;

    std::string url = request.url;
    for (int hop = 0;; ++hop) {
      if (request.stop.stop_requested()) return stopped(url);
      if (deadline && GetTickCount64() >= deadline)
        return make_error(ErrorKind::timed_out, "http: request to " + url + " timed out");
      auto response = fetch(session.h, url, request, deadline);
      if (!response) return response.error();
      auto& [result, location] = *response;
      if (location.empty()) return std::move(result);
      if (hop >= request.max_redirects)
        return make_error(ErrorKind::invalid_input, "http: too many redirects from " + request.url);
      url = location;
    }
  }

 private:
  static std::wstring user_agent(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers)
      if (_stricmp(name.c_str(), "User-Agent") == 0) return widen(value);
    return L"ostrel-updater";
  }

  // One request; the second value is the redirect target, if any.
  Result<std::pair<HttpResponse, std::string>> fetch(HINTERNET session, const std::string& url,
                                                     const HttpRequest& request, ULONGLONG deadline,
                                                     bool test_certificate_only = false) {
    std::wstring wide_url = widen(without_fragment(url));
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts))
      return make_error(ErrorKind::platform, winhttp_error("http: bad address " + url));
    bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (!https && request.https_only)
      return make_error(ErrorKind::invalid_input, "http: refusing a non-HTTPS address: " + url);
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path += std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    InternetHandle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection.h) return make_error(ErrorKind::platform, winhttp_error("http: connect to " + url));
    InternetHandle req(WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, https ? WINHTTP_FLAG_SECURE : 0));
    if (!req.h) return make_error(ErrorKind::platform, winhttp_error("http: request to " + url));
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(req.h, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    {
      // Waiting for the response's head counts as a stall too; no single
      // wait may run past the deadline.
      ULONGLONG now = GetTickCount64();
      ULONGLONG left = !deadline ? ~0ull : now >= deadline ? 1 : deadline - now;
      auto limit = [&](DWORD option, long long base) {
        DWORD ms = static_cast<DWORD>(std::min<ULONGLONG>({static_cast<ULONGLONG>(base), left, 0x7FFFFFFFull}));
        WinHttpSetOption(req.h, option, &ms, sizeof ms);
      };
      limit(WINHTTP_OPTION_CONNECT_TIMEOUT, request.connect_timeout.count());
      limit(WINHTTP_OPTION_SEND_TIMEOUT, stall_period_ms(request));
      limit(WINHTTP_OPTION_RECEIVE_TIMEOUT, stall_period_ms(request));
      limit(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, stall_period_ms(request));
    }
    std::wstring headers;
    for (const auto& [name, value] : request.headers)
      if (_stricmp(name.c_str(), "User-Agent") != 0) headers += widen(name + ": " + value + "\r\n");

    auto send = [&]() -> bool {
      return WinHttpSendRequest(req.h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                headers.empty() ? 0 : DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
             WinHttpReceiveResponse(req.h, nullptr);
    };
    if (test_certificate_only) {
      // Test builds: the server may use the build's test certificate, which
      // the system does not know. Skip only the unknown-CA check and accept
      // only that certificate; names and dates are still checked.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      WinHttpSetOption(req.h, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    bool sent = send();
    if (request.stop.stop_requested()) return stopped(url);
    // Wine reports an untrusted certificate as a channel error.
    DWORD failure = sent ? 0 : GetLastError();
    bool untrusted = failure == ERROR_WINHTTP_SECURE_FAILURE || failure == ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
    if (!sent && https && untrusted && !test_certificate_only && !test_der_.empty())
      return fetch(session, url, request, deadline, true);
    if (sent && test_certificate_only && !server_uses_test_certificate(req.h, test_der_))
      return make_error(ErrorKind::platform, "http: request to " + url + " failed: certificate not trusted");
    if (!sent)
      return make_error(ErrorKind::platform,
                        winhttp_error("http: request to " + url + " failed", failure ? failure : GetLastError()));

    HttpResponse response;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<int>(status);
    response.reason = narrow(query_header(req.h, WINHTTP_QUERY_STATUS_TEXT));
    response.headers = parse_headers(narrow(query_header(req.h, WINHTTP_QUERY_RAW_HEADERS_CRLF)));

    if (is_redirect_status(static_cast<int>(status))) {
      std::wstring location = query_header(req.h, WINHTTP_QUERY_LOCATION);
      // Relative targets resolve against the address that answered.
      if (!location.empty()) return std::pair{std::move(response), resolve_reference(url, narrow(location))};
    }
    if (status == 204 && request.skip_body_on_no_content) return std::pair{std::move(response), std::string()};

    std::optional<std::uint64_t> total;
    if (auto length = query_header(req.h, WINHTTP_QUERY_CONTENT_LENGTH); !length.empty())
      total = std::wcstoull(length.c_str(), nullptr, 10);
    if (total && request.max_body_bytes && *total > request.max_body_bytes)
      return make_error(ErrorKind::invalid_input, "http: response from " + url + " exceeds the limit of " +
                                                      std::to_string(request.max_body_bytes) + " bytes");
    // One allocation of the stated size, so a package's peak stays near its size.
    if (total) response.body.reserve(static_cast<std::size_t>(*total));

    // A trickle that never stalls outright is dropped like a stall: fewer
    // than low_speed_bytes per second over a whole low-speed period.
    const ULONGLONG period_ms = static_cast<ULONGLONG>(stall_period_ms(request));
    const std::uint64_t period_minimum = static_cast<std::uint64_t>(request.low_speed_bytes) *
                                         static_cast<std::uint64_t>(request.low_speed_time.count());
    ULONGLONG period_start = GetTickCount64();
    std::uint64_t period_bytes = 0;
    for (;;) {
      if (request.stop.stop_requested()) return stopped(url);
      ULONGLONG now = GetTickCount64();
      if (deadline && now > deadline) return make_error(ErrorKind::timed_out, "http: request to " + url + " timed out");
      if (period_ms && now - period_start >= period_ms) {
        if (period_bytes < period_minimum)
          return make_error(ErrorKind::timed_out, "http: request to " + url + " failed: transfer slower than " +
                                                      std::to_string(request.low_speed_bytes) +
                                                      " bytes per second for " +
                                                      std::to_string(request.low_speed_time.count()) + " seconds");
        period_start = now;
        period_bytes = 0;
      }
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(req.h, &available))
        return make_error(ErrorKind::platform, winhttp_error("http: reading from " + url + " failed"));
      if (available == 0) break;
      if (request.max_body_bytes && response.body.size() + available > request.max_body_bytes)
        return make_error(ErrorKind::invalid_input, "http: response from " + url + " exceeds the limit of " +
                                                        std::to_string(request.max_body_bytes) + " bytes");
      std::size_t start = response.body.size();
      response.body.resize(start + available);
      DWORD read = 0;
      if (!WinHttpReadData(req.h, response.body.data() + start, available, &read))
        return make_error(ErrorKind::platform, winhttp_error("http: reading from " + url + " failed"));
      response.body.resize(start + read);
      if (read == 0) break;
      period_bytes += read;
      if (request.on_chunk) request.on_chunk(read, total);
    }
    return std::pair{std::move(response), std::string()};
  }

  static long long stall_period_ms(const HttpRequest& request) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(request.low_speed_time).count();
  }

  std::string test_der_;
};

}  // namespace

std::unique_ptr<HttpClient> make_default_http_client() { return std::make_unique<WinHttpClient>(); }

}  // namespace ostrel::tray_base::updater
