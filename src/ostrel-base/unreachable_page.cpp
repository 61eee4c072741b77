#include "unreachable_page.h"

#include <algorithm>
#include <cstdint>

#include "cookie_store.h"
#include "chrome_action.h"
#include "html_text.h"
#include "service_hosts.h"
#include "platform/translation.h"
#include "url.h"

namespace ostrel::base {
namespace {

std::optional<std::string> watched_host(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) return std::nullopt;
  auto host = parsed->host_name();
  if (!host || !(is_service_domain(*host) || is_signin_host(*host))) return std::nullopt;
  // The bar's reserved path is never a page of its own.
  if (parse_chrome_action(*parsed)) return std::nullopt;
  return host;
}

struct Words {
  std::string heading;
  std::string body;
};

// The user's language; the host is filled in escaped, the catalogs' texts hold no markup.
Words words_for(const LoadProblem& p) {
  using platform::translate;
  const std::string host = html_text(p.host);
  switch (p.kind) {
    case Unreachable::offline:
      return {translate("You are offline"),
              translate("This computer is not connected to a network. {host} will be loaded again as soon as the "
                        "network is back.",
                        {{"host", host}})};
    case Unreachable::cannot_connect:
      return {translate("Cannot reach {host}", {{"host", host}}),
              translate("The connection to {host} could not be made. The network may be down, or the service may be "
                        "out of reach from here.",
                        {{"host", host}})};
    case Unreachable::no_answer: {
      auto seconds = static_cast<std::uint64_t>(answer_bound.count());
      return {translate("{host} is not answering", {{"host", host}}),
              platform::translate_plural("The connection was made, but {host} sent no answer within {seconds} second.",
                                         "The connection was made, but {host} sent no answer within {seconds} seconds.",
                                         seconds, {{"host", host}, {"seconds", std::to_string(seconds)}})};
    }
    case Unreachable::certificate:
      return {translate("The connection is not secure"),
              translate("The certificate of {host} was not accepted, so the page was not opened and nothing was sent "
                        "to it. A network that intercepts connections or a wrong clock on this computer can cause "
                        "this; there is no way to go on anyway.",
                        {{"host", host}})};
    case Unreachable::service_error:
      return {translate("The mail service has a problem"),
              translate("{host} answered with status {status}. This is a fault on the service's side; it usually "
                        "passes.",
                        {{"host", host}, {"status", std::to_string(p.status)}})};
  }
  return {};
}

}  // namespace

bool watched_address(std::string_view url) { return watched_host(url).has_value(); }

std::optional<LoadProblem> classify_load_failure(const platform::LoadFailure& failure, bool network_available) {
  auto host = watched_host(failure.url);
  if (!host) return std::nullopt;
  using K = platform::LoadFailureKind;
  switch (failure.kind) {
    case K::certificate: return LoadProblem{Unreachable::certificate, *host};
    // Without any network, waiting in vain is being offline.
    case K::timed_out: return LoadProblem{network_available ? Unreachable::no_answer : Unreachable::offline, *host};
    case K::no_network: return LoadProblem{Unreachable::offline, *host};
    case K::name_not_resolved:
    case K::connection_failed:
    case K::other: return LoadProblem{network_available ? Unreachable::cannot_connect : Unreachable::offline, *host};
  }
  return std::nullopt;
}

std::optional<LoadProblem> classify_response(std::string_view url, int status) {
  if (status < 500 || status > 599) return std::nullopt;
  auto host = watched_host(url);
  if (!host) return std::nullopt;
  return LoadProblem{Unreachable::service_error, *host, status};
}

std::optional<LoadProblem> no_answer_problem(std::string_view url) {
  auto host = watched_host(url);
  if (!host) return std::nullopt;
  return LoadProblem{Unreachable::no_answer, *host};
}

std::chrono::milliseconds retry_pause(int failures) {
  using namespace std::chrono;
  constexpr milliseconds first = seconds(2), cap = minutes(1);
  milliseconds pause = first;
  for (int i = 1; i < failures && pause < cap; ++i) pause *= 2;
  return std::min(pause, cap);
}

std::string problem_words(const LoadProblem& p) {
  switch (p.kind) {
    case Unreachable::offline: return "offline";
    case Unreachable::cannot_connect: return "cannot connect";
    case Unreachable::no_answer: return "no answer";
    case Unreachable::certificate: return "certificate not accepted";
    case Unreachable::service_error: return "status " + std::to_string(p.status);
  }
  return "unreachable";
}

std::string unreachable_tooltip_line(const LoadProblem& p) {
  if (p.kind == Unreachable::offline)
    return platform::translate("Offline: {host} cannot be reached", {{"host", p.host}});
  return platform::translate("{host} cannot be reached", {{"host", p.host}});
}

std::string placeholder_notice_html(std::string_view placeholder_hosts) {
  if (placeholder_hosts.empty()) return {};
  // Styled in place: the start page has no style of its own for it.
  return "<p class=\"notice\" id=\"placeholder-notice\" style=\"max-width: 34em; margin: 1em 2em; padding: .6em .8em; "
         "border-radius: 6px; background: #fff4ce; color: #3d3000\">" +
         platform::translate(
             "This build is not configured for a mail service: its hosts are placeholders ({hosts}). "
             "Set OSTREL_SERVICE_DOMAIN and the other host settings in cmake/BuildConfig.cmake and "
             "build it again.",
             {{"hosts", html_text(placeholder_hosts)}}) +
         "</p>";
}

std::string start_page_with_notice(std::string html, std::string_view placeholder_hosts) {
  auto notice = placeholder_notice_html(placeholder_hosts);
  if (notice.empty()) return html;
  auto end = html.rfind("</body>");
  if (end == std::string::npos) return html + notice;
  html.insert(end, notice + "\r\n");
  return html;
}

std::string unreachable_page_html(const LoadProblem& problem, std::string_view display_name,
                                  std::string_view placeholder_hosts) {
  auto words = words_for(problem);
  const std::string name = html_text(display_name);
  std::string page =
      "<!DOCTYPE html>\r\n<html lang=\"" + platform::translate("en") +
      "\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n<meta name=\"color-scheme\" "
      "content=\"light dark\">\r\n<title>" +
      name +
      "</title>\r\n<style>\r\n"
      "  html, body { margin: 0; height: 100%; }\r\n"
      "  body { display: grid; place-items: center; font-family: system-ui, sans-serif;\r\n"
      "      color: #1d1d1f; background: #f5f5f7; }\r\n"
      "  main { max-width: 34em; padding: 0 2em; }\r\n"
      "  h1 { font-size: 1.4em; font-weight: 600; margin: 0 0 .6em; }\r\n"
      "  p { margin: 0 0 1em; line-height: 1.4; }\r\n"
      "  a.button { display: inline-block; padding: .5em 1.2em; border-radius: 6px; background: #0a64d8;\r\n"
      "      color: #fff; text-decoration: none; }\r\n"
      "  @media (prefers-color-scheme: dark) {\r\n"
      "    body { color: #f5f5f7; background: #1d1d1f; }\r\n"
      "    a.button { background: #3b8cf0; }\r\n"
      "  }\r\n"
      "</style>\r\n</head>\r\n<body>\r\n<main>\r\n<h1 id=\"problem\" data-kind=\"" +
      problem_words(problem) + "\">" + words.heading + "</h1>\r\n<p>" + words.body + "</p>\r\n";
  if (problem.kind != Unreachable::certificate)
    page += "<p>" + platform::translate("{name} tries again by itself.", {{"name", name}}) + "</p>\r\n";
  page += placeholder_notice_html(placeholder_hosts);
  page += "<p><a class=\"button\" id=\"try-again\" href=\"" + std::string(chrome_action_path) + "refresh\">" +
          platform::translate("Try again") + "</a></p>\r\n";
  page += "</main>\r\n</body>\r\n</html>\r\n";
  return page;
}

}  // namespace ostrel::base
