#include "start_page.h"

#include <cctype>
#include <optional>

namespace ostrel::platform {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// What follows "scheme://host" of the application origin (path, query,
// fragment), or nothing when `url` lies elsewhere. A port or user name
// makes it another origin.
std::optional<std::string_view> after_origin(std::string_view url) {
  for (std::string_view scheme : {app_scheme, std::string_view("https")}) {
    std::string origin = std::string(scheme) + "://" + std::string(app_host);
    if (!starts_with_ignoring_case(url, origin)) continue;
    auto rest = url.substr(origin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return rest;
  }
  return std::nullopt;
}

}  // namespace

bool on_app_origin(std::string_view url) { return after_origin(url).has_value(); }

std::string app_page_address(bool https_form, std::string_view path) {
  std::string address = https_form ? "https://" : std::string(app_scheme) + "://";
  address += app_host;
  address += path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
  return address;
}

AppReply answer_app_request(std::string_view url, std::string_view start_page_html,
                            const std::function<std::optional<std::string>(std::string_view path)>& pages) {
  auto rest = after_origin(url);
  std::string_view path = rest ? rest->substr(0, rest->find_first_of("?#")) : std::string_view();
  // The engines resolve "." and ".." before asking, and nothing here is
  // looked up by name: the pages are made in memory.
  if (rest && (path.empty() || path == "/") && !start_page_html.empty())
    return {200, "OK", "text/html; charset=utf-8", std::string(start_page_html)};
  if (rest && pages && !path.empty())
    if (auto page = pages(path)) return {200, "OK", "text/html; charset=utf-8", std::move(*page)};
  return {404, "Not Found", "text/plain; charset=utf-8", "Not Found"};
}

}  // namespace ostrel::platform
