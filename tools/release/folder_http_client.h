// The updater's HTTP seam answered from a release folder on disk instead of
// the network, so that a release can be read the way the program reads it
// before anything is uploaded: a manifest request (the updater asks for
// JSON there) gives the folder's latest.json, wherever the build fetches it
// from; an address under the base address gives the file of that name.
// Every other address is answered with 404, as a host without the file
// would answer.
#pragma once

#include <filesystem>
#include <string>

#include "tray-base/updater/http_client.h"

namespace ostrel::release {

inline constexpr std::string_view manifest_file_name = "latest.json";

class FolderHttpClient : public tray_base::updater::HttpClient {
 public:
  FolderHttpClient(std::filesystem::path folder, std::string base_url);
  Result<tray_base::updater::HttpResponse> get(const tray_base::updater::HttpRequest& request) override;

 private:
  std::filesystem::path folder_;
  std::string base_url_;
};

}  // namespace ostrel::release
