// mailto: links handed to the program (RFC 6068), checked before they
// become a compose address on the service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel::base {

inline constexpr std::size_t max_mailto_length = std::size_t{8} * 1024;
inline constexpr std::size_t max_mailto_recipients = 100;

// The link itself when it is well formed, else why not (one line, without
// the link, which may carry anything).
Status check_mailto(std::string_view link);

// The template with {service} replaced by `service_domain` and {mailto} by
// the encoded link; an error when the result is no https address.
Result<std::string> compose_url(std::string_view url_template, std::string_view service_domain, std::string_view link);

}  // namespace ostrel::base
