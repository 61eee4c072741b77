// The service's hosts, derived once from the build configuration.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::base {

// Service, sign-in, service China-region, sign-in China-region: the order of
// the service-domain test.
const std::array<std::string, 4>& cookie_root_domains();
const std::string& global_host();                // "www." + service domain
const std::string& cn_host();                    // "www." + service China-region domain
const std::string& start_url();                  // "https://" + global host + "/mail"
const std::vector<std::string>& signin_hosts();  // six: three labels on both sign-in domains
// One of those, compared without leading dots and case.
bool is_signin_host(std::string_view host);

}  // namespace ostrel::base
