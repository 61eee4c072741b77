// What the main window shows when the service cannot be loaded, and when it
// tries again: pure decisions over what the engine reported.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace ostrel::base {

enum class Unreachable {
  offline,         // the system has no network
  cannot_connect,  // the host could not be looked up or connected to
  no_answer,       // connected (or trying) but nothing came back in time
  certificate,     // the connection is not secure; there is no way past it
  service_error,   // the service answered its main document with a 5xx
};

struct LoadProblem {
  Unreachable kind = Unreachable::cannot_connect;
  std::string host;
  int status = 0;  // service_error
};

// A main document that has not begun to answer after this long counts as
// not answering: long enough for a slow link, short enough that a person
// is told before giving up.
inline constexpr std::chrono::seconds answer_bound{30};

// Our page's path on the application origin.
inline constexpr std::string_view unreachable_page_path = "/unreachable";

// Only the service's and the sign-in provider's addresses get our page; any
// other failing address keeps what the engine does.
bool watched_address(std::string_view url);

std::optional<LoadProblem> classify_load_failure(const platform::LoadFailure& failure, bool network_available);
std::optional<LoadProblem> classify_response(std::string_view url, int status);
std::optional<LoadProblem> no_answer_problem(std::string_view url);

// The pause before the next try after `failures` failed loads in a row
// (1 or more): doubling from 2 s, at most a minute.
std::chrono::milliseconds retry_pause(int failures);

// The page itself, in the desktop's light or dark appearance. Its "Try
// again" is the bar's refresh, which loads the address that failed.
std::string unreachable_page_html(const LoadProblem& problem, std::string_view display_name,
                                  std::string_view placeholder_hosts);
// The tray tooltip's line while the page is up.
std::string unreachable_tooltip_line(const LoadProblem& problem);
// One line for the log: "offline", "no answer", "status 503", ...
std::string problem_words(const LoadProblem& problem);

// A build with placeholder hosts reaches no service: its pages say so.
std::string placeholder_notice_html(std::string_view placeholder_hosts);
// The start page with that notice before its end, when the build has placeholder hosts.
std::string start_page_with_notice(std::string html, std::string_view placeholder_hosts);

}  // namespace ostrel::base
