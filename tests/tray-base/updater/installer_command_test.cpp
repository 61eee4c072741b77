#include "tray-base/updater/installer_command.h"

#include <gtest/gtest.h>

#include "tray-base/updater/package_kind.h"

namespace ostrel::tray_base::updater {
namespace {

TEST(InstallerCommand, Table) {
  struct Case {
    InstallerKind kind;
    InstallMode mode;
    std::vector<std::string> app_args;
    std::vector<std::string> installer_args;
    std::optional<std::string> system_root;
    const char* program;
    const char* parameters;
  } cases[] = {
      {InstallerKind::nsis, InstallMode::passive, {}, {}, std::nullopt, "C:/t/setup.exe", "/P /R /UPDATE /ARGS"},
      {InstallerKind::nsis,
       InstallMode::quiet,
       {"--start-minimised"},
       {"/D=x"},
       std::nullopt,
       "C:/t/setup.exe",
       "/S /R /UPDATE /ARGS --start-minimised /D=x"},
      {InstallerKind::nsis,
       InstallMode::basic_ui,
       {"a b"},
       {},
       std::nullopt,
       "C:/t/setup.exe",
       "/UPDATE /ARGS \"a b\""},
      {InstallerKind::msi,
       InstallMode::passive,
       {},
       {},
       std::string("C:\\Windows"),
       "C:\\Windows\\System32\\msiexec.exe",
       "/i C:/t/setup.msi /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallerKind::msi,
       InstallMode::quiet,
       {"--start-minimised", "x"},
       {"ALLUSERS=1"},
       std::nullopt,
       "msiexec.exe",
       "/i C:/t/setup.msi /quiet /promptrestart ALLUSERS=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--start-minimised x\""},
      // Blanks and quotes: quoted for the relaunched program, then every
      // quote doubled for the MSI property value.
      {InstallerKind::msi,
       InstallMode::basic_ui,
       {"a b", "say \"hi\"", "c:\\dir\\"},
       {},
       std::nullopt,
       "msiexec.exe",
       "/i C:/t/setup.msi /qb+ /promptrestart AUTOLAUNCHAPP=True "
       "LAUNCHAPPARGS=\"\"\"a b\"\" \"\"say \\\"\"hi\\\"\"\"\" c:\\dir\\\""},
  };
  for (const auto& c : cases) {
    InstallerInputs in;
    in.kind = c.kind;
    in.mode = c.mode;
    in.package = c.kind == InstallerKind::nsis ? "C:/t/setup.exe" : "C:/t/setup.msi";
    in.app_args = c.app_args;
    in.installer_args = c.installer_args;
    in.system_root = c.system_root;
    auto cmd = build_installer_command(in);
    EXPECT_EQ(cmd.program, c.program);
    EXPECT_EQ(cmd.parameters, c.parameters);
  }
}

TEST(InstallerCommand, MsiPackagePathWithBlanksIsQuoted) {
  InstallerInputs in;
  in.kind = InstallerKind::msi;
  in.package = "C:/Users/A B/setup.msi";
  EXPECT_EQ(build_installer_command(in).parameters,
            "/i \"C:/Users/A B/setup.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
}

TEST(InstallerCommand, WindowsArgumentQuoting) {
  std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},           {"a b", "\"a b\""},       {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},       {"a\\b c", "\"a\\b c\""}, {"a b\\", "\"a b\\\\\""},
      {"x\\\"y", "\"x\\\\\\\"y\""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(quote_windows_arg(in), out) << in;
}

TEST(InstallModes, ParsedByName) {
  EXPECT_EQ(parse_install_mode("passive"), InstallMode::passive);
  EXPECT_EQ(parse_install_mode("quiet"), InstallMode::quiet);
  EXPECT_EQ(parse_install_mode("basicUi"), InstallMode::basic_ui);
  EXPECT_EQ(parse_install_mode("Passive"), std::nullopt);
}

TEST(PackageKind, ByFirstBytes) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    std::optional<PackageKind> kind;
  } cases[] = {
      {"MZ\x90\x00"sv, PackageKind::nsis_exe},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00"sv, PackageKind::msi},
      {"PK\x03\x04rest"sv, PackageKind::zip},
      {"PK\x05\x06"sv, PackageKind::zip},
      {"PK\x07\x08"sv, PackageKind::zip},
      {"PK00PK\x03\x04"sv, PackageKind::zip},
      {"PK00PK\x05\x06"sv, std::nullopt},
      {"PK\x01\x02"sv, std::nullopt},
      {"\xD0\xCF\x11\xE0"sv, std::nullopt},
      {"M"sv, std::nullopt},
      {""sv, std::nullopt},
      {"#!/bin/sh"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    auto kind = classify_package(c.bytes);
    if (c.kind) {
      ASSERT_TRUE(kind.ok());
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind.ok());
      EXPECT_EQ(kind.message(), "invalid updater binary format");
    }
  }
}

}  // namespace
}  // namespace ostrel::tray_base::updater
