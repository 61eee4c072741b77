#include "service_hosts.h"

#include <algorithm>
#include <string_view>

#include "ostrel/build_config.h"
#include "url.h"

namespace ostrel::base {
const std::array<std::string, 4>& cookie_root_domains() {
  static const std::array<std::string, 4> domains = {
      std::string(build_config::service_domain), std::string(build_config::signin_domain),
      std::string(build_config::service_cn_domain), std::string(build_config::signin_cn_domain)};
  return domains;
}

const std::string& global_host() {
  static const std::string host = "www." + std::string(build_config::service_domain);
  return host;
}

const std::string& cn_host() {
  static const std::string host = "www." + std::string(build_config::service_cn_domain);
  return host;
}

const std::string& start_url() {
  static const std::string url = "https://" + global_host() + "/mail";
  return url;
}

const std::vector<std::string>& signin_hosts() {
  static const std::vector<std::string> hosts = [] {
    std::vector<std::string> out;
    for (auto domain : {build_config::signin_domain, build_config::signin_cn_domain})
      for (auto& label : build_config::split_list(build_config::signin_host_labels))
        out.push_back(label + "." + std::string(domain));
    return out;
  }();
  return hosts;
}

bool is_signin_host(std::string_view host) {
  auto prepared = ascii_lower(strip_leading_dots(host));
  const auto& hosts = signin_hosts();
  return std::find(hosts.begin(), hosts.end(), prepared) != hosts.end();
}

}  // namespace ostrel::base
