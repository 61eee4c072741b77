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

AppReply answer_app_request(std::string_view url, std::string_view start_page_html) {
  auto rest = after_origin(url);
  std::string_view path = rest ? rest->substr(0, rest->find_first_of("?#")) : std::string_view();
  // Only the root: the engines resolve "." and ".." before asking, and
  // nothing here is looked up by name.
  if (rest && (path.empty() || path == "/") && !start_page_html.empty())
    return {200, "OK", "text/html; charset=utf-8", std::string(start_page_html)};
  return {404, "Not Found", "text/plain; charset=utf-8", "Not Found"};
}

}  // namespace ostrel::platform
