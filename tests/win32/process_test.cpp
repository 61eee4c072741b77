// Behaviour between real processes: the single-instance hand-over and the
// updater's installer launch against a stand-in installer.
#include <gtest/gtest.h>

#include <filesystem>

#include "win32.command_line.h"
#include "win32.strings.h"
#include "win32_test_support.h"

namespace ostrel::win32_test {
namespace {

namespace fs = std::filesystem;
using platform::win32::quote_argument;
using platform::win32::widen;

fs::path scratch(const std::string& name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  fs::path dir = fs::path(temp) / ("ostrel-win32-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  return dir / name;
}

bool wait_for_file(const fs::path& path, DWORD timeout_ms = 30000) {
  return pump_until([&] { return fs::exists(path); }, std::chrono::milliseconds(timeout_ms));
}

TEST(SingleInstance, SecondLaunchHandsOverAndEnds) {
  const auto identifier = test_identifier("instance");
  const auto report = scratch("instance.txt");
  fs::remove(report);
  const std::wstring helper = quote_argument(helper_program());
  const std::wstring first_line = helper + L" instance " + widen(identifier) + L" " + quote_argument(report.wstring());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION first{};
  std::wstring line = first_line;
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &first));
  CloseHandle(first.hThread);
  ASSERT_TRUE(wait_for_file(fs::path(report.wstring() + L".ready"))) << "first instance did not start";

  // The second launch, with its own arguments and working directory.
  const auto cwd = report.parent_path();
  std::wstring second = first_line + L" --start-minimised " + quote_argument(L"two words");
  STARTUPINFOW startup2{};
  startup2.cb = sizeof startup2;
  PROCESS_INFORMATION process2{};
  ASSERT_TRUE(CreateProcessW(nullptr, second.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd.wstring().c_str(),
                             &startup2, &process2));
  CloseHandle(process2.hThread);
  ASSERT_EQ(WaitForSingleObject(process2.hProcess, 30000), WAIT_OBJECT_0);
  DWORD second_code = 99;
  GetExitCodeProcess(process2.hProcess, &second_code);
  CloseHandle(process2.hProcess);
  EXPECT_EQ(second_code, 0u) << "the second instance must end with status 0";

  // The first instance got the hand-over and ends by itself.
  bool ended = WaitForSingleObject(first.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD first_code = 99;
  if (!ended) TerminateProcess(first.hProcess, 99);
  GetExitCodeProcess(first.hProcess, &first_code);
  CloseHandle(first.hProcess);
  ASSERT_TRUE(ended) << "the running instance never received the hand-over";
  EXPECT_EQ(first_code, 10u);

  auto text = read_file(report.wstring());
  EXPECT_NE(text.find("arg=--start-minimised\n"), std::string::npos) << text;
  EXPECT_NE(text.find("arg=two words\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cwd=" + platform::win32::narrow(cwd.wstring())), std::string::npos) << text;

  // The running copy may take the foreground only when the launch the user
  // started allows it, before it hears of the launch.
  const auto running = std::to_string(first.dwProcessId);
  EXPECT_EQ(read_file(report.wstring() + L".sender"),
            "AllowSetForegroundWindow " + running + "\nWM_COPYDATA " + running + "\n");
}

TEST(InstallerLaunch, OpensTheInstallerWithItsParametersAndEnds) {
  const auto report = scratch("installer-args.txt");
  fs::remove(report);
  // The parameter string of a passive NSIS update with one program argument.
  const std::wstring parameters =
      L"record-args " + quote_argument(report.wstring()) + L" /P /R /UPDATE /ARGS --start-minimised";
  const auto calls = scratch("installer-launch-calls.txt");
  fs::remove(calls);
  const std::wstring line = quote_argument(helper_program()) + L" launch-installer " +
                            quote_argument(helper_program()) + L" " + quote_argument(parameters) + L" " +
                            quote_argument(calls.wstring());
  EXPECT_EQ(run_and_wait(line), 0) << "the launch must end the process with status 0";
  ASSERT_TRUE(wait_for_file(report)) << "the stand-in installer never ran";
  // The installer may still be writing.
  pump_until([&] { return read_file(report.wstring()).find("--start-minimised") != std::string::npos; });
  EXPECT_EQ(read_file(report.wstring()), "/P\n/R\n/UPDATE\n/ARGS\n--start-minimised\n");
  // The shell's handlers may be COM objects: the launching thread has its apartment first.
  EXPECT_EQ(read_file(calls.wstring()), "CoInitializeEx sta ok\nShellExecuteExW\n");
}

TEST(InstallerLaunch, AnInstallerThatDoesNotStartLeavesTheProgramRunning) {
  // A missing (or blocked) installer: the launch reports it instead of
  // ending the process, which goes on to return its own status.
  const std::wstring missing = (scratch("no-such-dir") / L"setup.exe").wstring();
  const std::wstring line = quote_argument(helper_program()) + L" launch-installer " + quote_argument(missing) + L" " +
                            quote_argument(L"/P /R /UPDATE /ARGS");
  EXPECT_EQ(run_and_wait(line), 6);
}

}  // namespace
}  // namespace ostrel::win32_test
