// The main window's first page lives on an origin of the program's own, not
// on about:blank: there the page scripts see a real address, so the window
// bar's reserved path resolves and its buttons act while the session is being
// restored. Nothing on that origin reaches the network or the disk. WebKitGTK
// serves it as a URI scheme of ours; WebView2 takes new schemes only when its
// environment is made, so there it is a host under the reserved ".invalid"
// domain that the web view answers from memory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::platform {

inline constexpr std::string_view app_scheme = "ostrel-app";
inline constexpr std::string_view app_host = "ostrel-app.invalid";
// The start page's address: on our scheme, and the https form for engines
// that cannot serve one.
inline constexpr std::string_view start_page_url = "ostrel-app://ostrel-app.invalid/";
inline constexpr std::string_view start_page_https_url = "https://ostrel-app.invalid/";

// Whether `url` lies on the application origin, in either form.
bool on_app_origin(std::string_view url);

struct AppReply {
  int status = 404;
  std::string reason;
  std::string content_type;
  std::string body;
};

// The address of `path` (starting with "/") on the application origin, in
// the https form or on our scheme.
std::string app_page_address(bool https_form, std::string_view path);

// The application origin's answer to a request for `url`: the start page at
// its root, the pages `pages` makes for other paths (the query is not part of
// the path), "Not Found" for every other address (no address maps to a file).
AppReply answer_app_request(std::string_view url, std::string_view start_page_html,
                            const std::function<std::optional<std::string>(std::string_view path)>& pages = {});

}  // namespace ostrel::platform
