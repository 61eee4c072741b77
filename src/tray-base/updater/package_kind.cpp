#include "package_kind.h"

#include <string>

namespace ostrel::tray_base::updater {

Result<PackageKind> classify_package(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("MZ"sv)) return PackageKind::nsis_exe;
  if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return PackageKind::msi;
  // Local file header, empty archive, span marker, or a single-segment
  // "PK00" archive.
  for (auto magic : {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00PK\x03\x04"sv})
    if (bytes.starts_with(magic)) return PackageKind::zip;
  // A Debian package is an ar archive whose first member is "debian-binary".
  if (bytes.starts_with("!<arch>\ndebian-binary"sv)) return PackageKind::deb;
  return make_error(ErrorKind::invalid_input, std::string(invalid_binary_format));
}

std::string_view package_kind_description(PackageKind kind) {
  switch (kind) {
    case PackageKind::nsis_exe: return "a Windows installer (.exe)";
    case PackageKind::msi: return "a Windows installer package (.msi)";
    case PackageKind::zip: return "an archive of Windows installers (.zip)";
    case PackageKind::deb: return "a Debian package (.deb)";
  }
  return "an unknown package";
}

}  // namespace ostrel::tray_base::updater
