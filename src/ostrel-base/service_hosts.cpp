#include "service_hosts.h"

#include <string_view>

#include "ostrel/build_config.h"

namespace ostrel::base {
namespace {

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    auto end = text.find(';');
    auto part = text.substr(0, end);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

}  // namespace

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
      for (auto& label : split(build_config::signin_host_labels)) out.push_back(label + "." + std::string(domain));
    return out;
  }();
  return hosts;
}

}  // namespace ostrel::base
