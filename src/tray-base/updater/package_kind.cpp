#include "package_kind.h"

#include <string>

namespace ostrel::updater {

Result<PackageKind> classify_package(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("MZ"sv)) return PackageKind::nsis_exe;
  if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::msi;
  // Local file header, empty archive, span marker, or a single-segment
  // "PK00" archive.
  for (auto magic : {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00PK\x03\x04"sv})
    if (bytes.starts_with(magic)) return PackageKind::zip;
  return make_error(std::string(kInvalidBinaryFormat));
}

}  // namespace ostrel::updater
