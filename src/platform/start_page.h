// The main window's first page lives on an origin of the program's own, not
// on about:blank: there the page scripts see a real address, so the window
// bar's reserved path resolves and its buttons act while the session is being
// restored. Nothing on that origin reaches the network or the disk. WebKitGTK
// serves it as a URI scheme of ours; WebView2 takes new schemes only when its
// environment is made, so there it is a host under the reserved ".invalid"
// domain that the web view answers from memory.
#pragma once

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

// The application origin's answer to a request for `url`: the start page at
// its root, "Not Found" for every other address (no address maps to a file).
AppReply answer_app_request(std::string_view url, std::string_view start_page_html);

}  // namespace ostrel::platform
