#include "chrome_action.h"

namespace ostrel::base {

std::optional<ChromeAction> parse_chrome_action(const Url& url) {
  auto at = url.path.find(chrome_action_path);
  if (at == std::string::npos) return std::nullopt;
  auto rest = std::string_view(url.path).substr(at + chrome_action_path.size());
  return chrome_action_named(rest.substr(0, rest.find('/')));
}

std::optional<ChromeAction> chrome_action_named(std::string_view name) {
  // The names chrome_bar.json gives the bar's buttons and links.
  if (name == embedded::chrome_action_refresh) return ChromeAction::refresh;
  if (name == embedded::chrome_action_minimize) return ChromeAction::minimize;
  if (name == embedded::chrome_action_maximize) return ChromeAction::maximize;
  if (name == embedded::chrome_action_close) return ChromeAction::close;
  if (name == embedded::chrome_action_back_to_mail) return ChromeAction::back_to_mail;
  if (name == embedded::chrome_action_open_in_browser) return ChromeAction::open_in_browser;
  return std::nullopt;
}

std::optional<ChromeAction> parse_chrome_action(const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  return parse_chrome_action(*parsed);
}

}  // namespace ostrel::base
