#include "http_client.h"

namespace ostrel::tray_base::updater {
namespace {

const char* canonical_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return nullptr;
  }
}

}  // namespace

std::string status_text(int status, const std::string& server_reason) {
  // The standard phrase where there is one, so the text does not depend on
  // the server or the protocol version.
  if (const char* reason = canonical_reason(status)) return std::to_string(status) + " " + reason;
  if (!server_reason.empty()) return std::to_string(status) + " " + server_reason;
  return std::to_string(status);
}

}  // namespace ostrel::tray_base::updater

namespace ostrel::tray_base::updater {

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace ostrel::tray_base::updater
