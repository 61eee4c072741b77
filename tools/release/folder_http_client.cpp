#include "release/folder_http_client.h"

#include "core/whole_file.h"

namespace ostrel::release {
namespace {

tray_base::updater::HttpResponse not_found() { return tray_base::updater::HttpResponse{404, "Not Found", {}, {}}; }

// A plain file name of the folder: no folders, no way out of it.
bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\?#%:") == std::string::npos;
}

bool asks_for_json(const tray_base::updater::HttpRequest& request) {
  for (const auto& [header, value] : request.headers)
    if (header == "Accept" && value == "application/json") return true;
  return false;
}

}  // namespace

FolderHttpClient::FolderHttpClient(std::filesystem::path folder, std::string base_url)
    : folder_(std::move(folder)), base_url_(std::move(base_url)) {}

Result<tray_base::updater::HttpResponse> FolderHttpClient::get(const tray_base::updater::HttpRequest& request) {
  std::string name;
  if (asks_for_json(request)) {
    name = std::string(manifest_file_name);
  } else {
    if (!request.url.starts_with(base_url_)) return not_found();
    name = request.url.substr(base_url_.size());
    if (!plain_name(name)) return not_found();
  }
  std::error_code ec;
  auto path = folder_ / name;
  if (!std::filesystem::is_regular_file(path, ec)) return not_found();
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return make_error(ErrorKind::platform, "read " + name + ": " + ec.message());
  // The program's own limit: a package it would refuse is refused here too.
  if (request.max_body_bytes && size > request.max_body_bytes)
    return make_error(ErrorKind::invalid_input, name + " is larger than the updater accepts (" +
                                                    std::to_string(request.max_body_bytes) + " bytes)");
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes.error();
  tray_base::updater::HttpResponse response{
      200, "OK", {{"Content-Length", std::to_string(bytes->size())}}, std::move(*bytes)};
  if (request.on_chunk) request.on_chunk(response.body.size(), response.body.size());
  return response;
}

}  // namespace ostrel::release
