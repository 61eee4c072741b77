// The per-user installer from install to update to removal, run for real
// under Wine: files, shortcut and registry values as Windows sees them.
//
// Two installers of the same script take part: the product's own, and one
// that carries a stand-in under the program's name (installer_standin.cpp),
// so that a test can see how the installer starts the program and keep an
// installed program file busy the way a running copy does.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "ostrel/build_config.h"
#include "tray-base/updater/installer_command.h"
#include "win32.autostart.h"
#include "win32.command_line.h"
#include "core/windows_text.h"
#include "win32_test_support.h"

namespace ostrel::win32_test {
namespace {

namespace fs = std::filesystem;
using platform::win32::quote_argument;

constexpr DWORD install_timeout_ms = 180000;  // an installer under Wine on a loaded machine

// The build writes the paths of both installers and of the programs they
// carry into installer-test.txt beside this program, one "key=value" a line.
std::map<std::string, std::wstring> build_settings() {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::map<std::string, std::wstring> settings;
  std::istringstream in(read_file((fs::path(std::wstring(self, n)).parent_path() / L"installer-test.txt").wstring()));
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq != std::string::npos) settings[line.substr(0, eq)] = widen(line.substr(eq + 1));
  }
  return settings;
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Files are compared by a short fingerprint, so that a failure prints two
// lines, not two programs.
std::string fingerprint(const fs::path& path) {
  const std::string bytes = read_file(path.wstring());
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  std::ostringstream out;
  out << bytes.size() << " bytes, " << std::hex << hash;
  return out.str();
}

bool wait_until(const std::function<bool()>& done, DWORD timeout_ms) {
  ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!done()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(50);
  }
  return true;
}

std::optional<std::wstring> reg_string(const std::wstring& key, const std::wstring& value) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

bool reg_key_exists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

std::wstring shortcut_target(const fs::path& link) {
  std::wstring target;
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) && SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, 0)))
      target = path;
    file->Release();
  }
  shell_link->Release();
  return target;
}

// The shortcut's description: the Start menu's tooltip.
std::wstring shortcut_description(const fs::path& link) {
  std::wstring description;
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return description;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t text[INFOTIPSIZE] = {};
    if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) && SUCCEEDED(shell_link->GetDescription(text, INFOTIPSIZE)))
      description = text;
    file->Release();
  }
  shell_link->Release();
  return description;
}

// The shortcut's AppUserModelID, or nothing where the shell cannot read it
// back (Wine's link object keeps no properties).
std::optional<std::wstring> shortcut_app_id(const fs::path& link) {
  std::optional<std::wstring> id;
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link))))
    return id;
  IPersistFile* file = nullptr;
  IPropertyStore* store = nullptr;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
      SUCCEEDED(shell_link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
    // PKEY_AppUserModel_ID
    const PROPERTYKEY key{{0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(store->GetValue(key, &value)))
      id = value.vt == VT_LPWSTR && value.pwszVal ? std::wstring(value.pwszVal) : std::wstring();
    PropVariantClear(&value);
    store->Release();
  }
  if (file) file->Release();
  shell_link->Release();
  return id;
}

// A process the test started and ends for sure.
class Process {
 public:
  explicit Process(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ =
        CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
    if (started_) CloseHandle(info_.hThread);
  }
  ~Process() {
    if (!started_) return;
    if (running()) TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hProcess);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }
  bool running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code, or -1 when the process is still running after `timeout_ms`.
  int wait(DWORD timeout_ms) {
    if (WaitForSingleObject(info_.hProcess, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
  }
  ULONGLONG exit_time() const {
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(info_.hProcess, &created, &exited, &kernel, &user);
    return (ULONGLONG(exited.dwHighDateTime) << 32) | exited.dwLowDateTime;
  }
  void terminate() {
    TerminateProcess(info_.hProcess, 99);
    WaitForSingleObject(info_.hProcess, 10000);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// Waits for the processes `parent_id` started (the uninstaller runs a copy of
// itself and ends at once).
bool wait_for_children(DWORD parent_id, DWORD timeout_ms) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  std::vector<HANDLE> children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ParentProcessID == parent_id)
      if (HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) children.push_back(child);
  CloseHandle(snapshot);
  bool ended = true;
  for (HANDLE child : children) {
    ended = ended && WaitForSingleObject(child, timeout_ms) == WAIT_OBJECT_0;
    CloseHandle(child);
  }
  return ended;
}

std::vector<HWND> visible_windows_of(DWORD process_id) {
  struct Search {
    DWORD process_id;
    std::vector<HWND> found;
  } search{process_id, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->process_id && IsWindowVisible(hwnd)) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The class names and texts of a window's children, one per line.
std::wstring describe_children(HWND parent) {
  std::wstring out;
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t class_name[128] = {}, text[1024] = {};
        GetClassNameW(hwnd, class_name, 128);
        GetWindowTextW(hwnd, text, 1024);
        *reinterpret_cast<std::wstring*>(param) += std::wstring(class_name) + L": " + text + L"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// Where the web view runtime records its version, per user and (a 32-bit
// key on 64-bit Windows) per machine; Wine has neither.
constexpr wchar_t runtime_client[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t runtime_client_machine[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

void set_runtime_version(HKEY root, const wchar_t* key, const wchar_t* version) {
  RegDeleteKeyExW(root, key, KEY_WOW64_64KEY, 0);
  if (!version) return;
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                 static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

// The real program an update started cannot start under Wine, which has no
// web view runtime: it says so in a box, answered here as a user would so
// that the program ends. False when no such box came.
bool answer_start_up_failure_box(const std::wstring& product) {
  struct Found {
    const std::wstring& caption;
    HWND box = nullptr;
  } found{product};
  bool seen = wait_until(
      [&] {
        EnumWindows(
            [](HWND hwnd, LPARAM param) -> BOOL {
              auto* f = reinterpret_cast<Found*>(param);
              wchar_t caption[256] = L"", name[64] = L"";
              GetWindowTextW(hwnd, caption, 256);
              GetClassNameW(hwnd, name, 64);
              if (IsWindowVisible(hwnd) && f->caption == caption && std::wstring(name) == L"#32770") f->box = hwnd;
              return f->box ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found.box != nullptr;
      },
      60000);
  if (seen) PostMessageW(found.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  return seen;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto settings = build_settings();
    setup_ = settings["setup"];
    setup_version_ = settings["setup-version"];
    program_ = settings["program"];
    standin_setup_ = settings["standin-setup"];
    standin_version_ = settings["standin-version"];
    standin_ = settings["standin"];
    app_id_layout_ = settings["app-id-layout"];
    ASSERT_FALSE(setup_.empty() || setup_version_.empty() || program_.empty() || standin_setup_.empty() ||
                 standin_version_.empty() || standin_.empty())
        << "installer-test.txt lacks a path";

    product_ = widen(build_config::product_name);
    const std::wstring identifier = widen(build_config::app_identifier);
    install_dir_ = known_folder(FOLDERID_LocalAppData) / L"Programs" / product_;
    shortcut_ = known_folder(FOLDERID_Programs) / (product_ + L".lnk");
    data_dir_ = known_folder(FOLDERID_RoamingAppData) / identifier;
    uninstall_key_ = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + identifier;
    settings_key_ = L"Software\\" + identifier;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    record_ = fs::path(temp) / ("ostrel-installer-" + std::to_string(GetCurrentProcessId()) + ".txt");
    SetEnvironmentVariableW(L"OSTREL_STANDIN_RECORD", record_.c_str());
    SetEnvironmentVariableW(L"OSTREL_STANDIN_HOLD_MS", nullptr);
    remove_everything();
    // The program needs the runtime; the installer looks for it.
    set_runtime_version(HKEY_CURRENT_USER, runtime_client, L"120.0.2210.91");
  }

  void TearDown() override {
    remove_everything();
    set_runtime_version(HKEY_CURRENT_USER, runtime_client, nullptr);
    set_runtime_version(HKEY_LOCAL_MACHINE, runtime_client_machine, nullptr);
    CoUninitialize();
  }

  // Back to a machine without the program. A program that an earlier test's
  // installer started may still be ending, holding its file for a moment.
  void remove_everything() {
    wait_until(
        [&] {
          std::error_code ec;
          fs::remove_all(install_dir_, ec);
          return !fs::exists(install_dir_);
        },
        20000);
    std::error_code ec;
    fs::remove(shortcut_, ec);
    fs::remove_all(data_dir_, ec);
    fs::remove(record_, ec);
    RegDeleteTreeW(HKEY_CURRENT_USER, uninstall_key_.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, settings_key_.c_str());
    // Turning off a value that is not there succeeds; anything else would show in the tests' checks.
    (void)platform::win32::set_autostart(product_, false, L"");
    (void)platform::win32::set_autostart(L"Another Program", false, L"");
  }

  int install(const std::wstring& setup, const std::wstring& switches) {
    return run_and_wait(quote_argument(setup) + L" " + switches, install_timeout_ms);
  }

  // The switches the updater passes to an NSIS installer.
  static std::wstring updater_switches(tray_base::updater::InstallMode mode, const std::vector<std::string>& app_args) {
    tray_base::updater::InstallerInputs in;
    in.kind = tray_base::updater::InstallerKind::nsis;
    in.mode = mode;
    in.app_args = app_args;
    return widen(tray_base::updater::build_installer_command(in).parameters);
  }

  fs::path installed(const wchar_t* name) const { return install_dir_ / name; }
  fs::path installed_program() const { return installed(L"ostrel-mail.exe"); }

  // Starts the installed program (the stand-in) and returns once it runs.
  std::unique_ptr<Process> start_installed_standin(DWORD hold_ms) {
    SetEnvironmentVariableW(L"OSTREL_STANDIN_HOLD_MS", std::to_wstring(hold_ms).c_str());
    auto process = std::make_unique<Process>(quote_argument(installed_program().wstring()));
    SetEnvironmentVariableW(L"OSTREL_STANDIN_HOLD_MS", nullptr);
    EXPECT_TRUE(process->started());
    EXPECT_TRUE(wait_until([&] { return fs::exists(record_); }, 30000)) << "the installed stand-in did not start";
    std::error_code ec;
    fs::remove(record_, ec);
    return process;
  }

  // What the started stand-in recorded: its own path, then its arguments.
  std::optional<std::vector<std::string>> recorded_launch(DWORD timeout_ms) {
    if (!wait_until([&] { return fs::exists(record_); }, timeout_ms)) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(read_file(record_.wstring()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<std::string> expected_launch(const std::vector<std::string>& args) const {
    std::vector<std::string> lines = {"exe=" + narrow(installed_program().wstring())};
    for (const auto& a : args) lines.push_back("arg=" + a);
    return lines;
  }

  void write_user_data() {
    fs::create_directories(data_dir_ / L"webview");
    for (const auto& [name, text] : user_data_) {
      std::ofstream out(data_dir_ / name, std::ios::binary);
      out << text;
    }
  }

  void expect_user_data_kept() {
    for (const auto& [name, text] : user_data_) EXPECT_EQ(read_file((data_dir_ / name).wstring()), text) << name;
  }

  std::wstring setup_, setup_version_, program_, standin_setup_, standin_version_, standin_, app_id_layout_;
  std::wstring product_, uninstall_key_, settings_key_;
  fs::path install_dir_, shortcut_, data_dir_, record_;
  const std::vector<std::pair<std::wstring, std::string>> user_data_ = {
      {L"settings.json", "{\"alwaysOnTop\":true,\"startMinimised\":false}"},
      {L"cookies.json", "[{\"name\":\"session\",\"value\":\"kept\"}]"},
      {L"webview\\Local State", "web view data"},
  };
};

TEST_F(Installer, IsA64BitProgram) {
  const std::string bytes = read_file(setup_);
  ASSERT_GT(bytes.size(), 0x200u);
  const auto pe = *reinterpret_cast<const std::uint32_t*>(bytes.data() + 0x3c);
  ASSERT_LT(pe + 6, bytes.size());
  EXPECT_EQ(bytes.substr(pe, 4), std::string("PE\0\0", 4));
  EXPECT_EQ(*reinterpret_cast<const std::uint16_t*>(bytes.data() + pe + 4), IMAGE_FILE_MACHINE_AMD64);
}

// The key and the value the installer hands the shortcut's property store,
// as the system's own property functions read them: the shell's application
// id, and the identifier the program gives itself.
TEST_F(Installer, ShortcutAppIdIsBuiltAsTheShellReadsIt) {
  ASSERT_FALSE(app_id_layout_.empty()) << "installer-test.txt lacks app-id-layout";
  const fs::path report = fs::path(app_id_layout_).parent_path() / "app-id-layout.txt";
  std::error_code ec;
  fs::remove(report, ec);
  ASSERT_EQ(run_and_wait(quote_argument(app_id_layout_), install_timeout_ms), 0);
  std::ifstream in(report);
  std::string key, value;
  std::getline(in, key);
  std::getline(in, value);
  if (!key.empty() && key.back() == '\r') key.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
  EXPECT_EQ(key, "key 0 {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5");
  EXPECT_EQ(value, "value 0 " + std::string(build_config::app_identifier));
}

TEST_F(Installer, SilentInstallPutsProgramShortcutAndUninstallKeyInPlace) {
  ASSERT_EQ(install(setup_, L"/S"), 0);

  const fs::path built_dir = fs::path(program_).parent_path();
  EXPECT_EQ(fingerprint(installed_program()), fingerprint(program_));
  for (const wchar_t* dll : {L"WebView2Loader.dll", L"libsodium.dll"})
    EXPECT_EQ(fingerprint(installed(dll)), fingerprint(built_dir / dll)) << narrow(dll);
  EXPECT_TRUE(fs::exists(installed(L"uninstall.exe")));
  EXPECT_FALSE(fs::exists(installed(L"update-new")));
  EXPECT_FALSE(fs::exists(installed(L"update-old")));

  // Read after the installer wrote the application id into it: still whole.
  EXPECT_TRUE(same_path(shortcut_target(shortcut_), installed_program()))
      << "shortcut points at " << narrow(shortcut_target(shortcut_));
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH) {
    EXPECT_EQ(shortcut_description(shortcut_), L"Desktop window for a hosted web mail service");
  }
  // The identity the program gives itself, where the shell can read it back.
  if (auto id = shortcut_app_id(shortcut_))
    EXPECT_EQ(*id, widen(build_config::app_identifier));
  else
    std::printf("the shortcut's AppUserModelID cannot be read back here\n");

  const std::wstring dir = install_dir_.wstring();
  const std::pair<const wchar_t*, std::wstring> values[] = {
      {L"DisplayName", product_},
      {L"DisplayVersion", setup_version_},
      {L"Publisher", product_},
      {L"DisplayIcon", dir + L"\\ostrel-mail.exe,0"},
      {L"InstallLocation", dir},
      {L"UninstallString", L"\"" + dir + L"\\uninstall.exe\""},
      {L"QuietUninstallString", L"\"" + dir + L"\\uninstall.exe\" /S"},
  };
  for (const auto& [name, want] : values) EXPECT_EQ(reg_string(uninstall_key_, name), want) << narrow(name);
  EXPECT_EQ(reg_string(settings_key_, L"InstallDir"), dir);
}

// Which switches start the program afterwards, and with which arguments. The
// updater's own command lines carry arguments with blanks, quotes and
// backslashes; the program must receive them exactly.
// The runtime per user, per machine, or not at all (no key, or the version
// an uninstalled runtime leaves behind): without it nothing is installed.
TEST_F(Installer, InstallsOnlyWhereTheWebViewRuntimeIs) {
  struct Case {
    const wchar_t* per_user;
    const wchar_t* per_machine;
    bool installs;
  };
  const Case cases[] = {
      {L"120.0.2210.91", nullptr, true},
      {nullptr, L"119.0.2151.97", true},
      {nullptr, nullptr, false},
      {L"0.0.0.0", L"0.0.0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(std::wstring(L"per user ") + (c.per_user ? c.per_user : L"none") + L", per machine " +
                        (c.per_machine ? c.per_machine : L"none")));
    remove_everything();
    set_runtime_version(HKEY_CURRENT_USER, runtime_client, c.per_user);
    set_runtime_version(HKEY_LOCAL_MACHINE, runtime_client_machine, c.per_machine);
    EXPECT_EQ(install(setup_, L"/S"), c.installs ? 0 : 5);
    EXPECT_EQ(fs::exists(installed_program()), c.installs);
    EXPECT_EQ(reg_key_exists(uninstall_key_), c.installs);
  }
}

TEST_F(Installer, StartsTheProgramWhenAskedWithItsArgumentsExactly) {
  const std::vector<std::string> awkward = {"--start-minimised",    "two words", "say \"hi\"",
                                            "C:\\dir with blank\\", "a\\\\b",    "/S"};
  struct Case {
    const char* name;
    std::wstring switches;
    std::optional<std::vector<std::string>> launch;  // nullopt: nothing is started
  };
  const Case cases[] = {
      {"silent", L"/S", std::nullopt},
      {"passive, closes by itself", L"/P", std::nullopt},
      {"silent with /R", L"/S /R", std::vector<std::string>{}},
      {"updater, quiet", updater_switches(tray_base::updater::InstallMode::quiet, awkward), awkward},
      {"updater, passive", updater_switches(tray_base::updater::InstallMode::passive, awkward), awkward},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remove_everything();
    ASSERT_EQ(install(standin_setup_, c.switches), 0) << narrow(c.switches);
    EXPECT_TRUE(fs::exists(installed_program()));
    if (c.launch) {
      EXPECT_EQ(recorded_launch(30000), expected_launch(*c.launch)) << narrow(c.switches);
    } else {
      // The start would have happened before the installer ended.
      Sleep(1000);
      EXPECT_FALSE(fs::exists(record_)) << "started without /R or /UPDATE";
    }
  }
}

TEST_F(Installer, UpdateReplacesTheProgramAndKeepsUserDataAndShortcuts) {
  ASSERT_EQ(install(setup_, L"/S"), 0);
  write_user_data();
  fs::remove(shortcut_);  // the user removed it; an update must not bring it back

  ASSERT_EQ(install(standin_setup_, updater_switches(tray_base::updater::InstallMode::passive, {"--start-minimised"})),
            0);

  EXPECT_EQ(fingerprint(installed_program()), fingerprint(standin_));
  EXPECT_EQ(reg_string(uninstall_key_, L"DisplayVersion"), standin_version_);
  EXPECT_EQ(recorded_launch(30000), expected_launch({"--start-minimised"}));
  expect_user_data_kept();
  EXPECT_FALSE(fs::exists(shortcut_));
}

// The updater starts the installer while the old copy is still quitting: the
// installer waits for the program file to come free, with its progress shown
// only when not silent.
TEST_F(Installer, UpdateWaitsForTheRunningCopyToEnd) {
  struct Case {
    const char* name;
    const wchar_t* switches;
    bool shows_progress;
  };
  const Case cases[] = {
      {"silent", L"/S /UPDATE", false},
      {"passive", L"/P /UPDATE", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remove_everything();
    ASSERT_EQ(install(standin_setup_, L"/S"), 0);
    auto running = start_installed_standin(600000);

    Process setup(quote_argument(setup_) + L" " + c.switches);
    ASSERT_TRUE(setup.started());
    // The copy quits a while after the installer started: long enough for an
    // installer that does not wait to have replaced the program by then, well
    // within the installer's bound.
    const ULONGLONG copy_quits_at = GetTickCount64() + 12000;
    const auto old_size = fs::file_size(standin_);
    bool saw_progress = false, replaced_while_running = false;
    wait_until(
        [&] {
          for (HWND w : visible_windows_of(setup.id()))
            if (describe_children(w).find(L"msctls_progress32") != std::wstring::npos) saw_progress = true;
          // Renaming a running program's file works on Windows: only the wait
          // keeps the swap behind the copy's end.
          std::error_code ec;
          if (fs::file_size(installed_program(), ec) != old_size && running->running()) replaced_while_running = true;
          if (running->running() && GetTickCount64() >= copy_quits_at) running->terminate();
          return !setup.running();
        },
        install_timeout_ms);
    EXPECT_FALSE(replaced_while_running);
    ASSERT_EQ(setup.wait(0), 0);
    EXPECT_LE(running->exit_time(), setup.exit_time());
    EXPECT_EQ(fingerprint(installed_program()), fingerprint(program_)) << "the program was not replaced";
    EXPECT_EQ(reg_string(uninstall_key_, L"DisplayVersion"), setup_version_);
    EXPECT_EQ(saw_progress, c.shows_progress);
    EXPECT_TRUE(answer_start_up_failure_box(product_)) << "the update did not start the program";
  }
}

TEST_F(Installer, SilentUpdateGivesUpOnACopyThatKeepsRunningAndChangesNothing) {
  ASSERT_EQ(install(standin_setup_, L"/S"), 0);
  auto running = start_installed_standin(600000);

  EXPECT_EQ(install(setup_, L"/S /UPDATE"), 3) << "status 3: the program is still running";

  EXPECT_TRUE(running->running());
  running->terminate();
  EXPECT_EQ(fingerprint(installed_program()), fingerprint(standin_));
  for (const wchar_t* name : {L"WebView2Loader.dll", L"libsodium.dll", L"uninstall.exe"})
    EXPECT_TRUE(fs::exists(installed(name))) << narrow(name);
  EXPECT_FALSE(fs::exists(installed(L"update-new")));
  EXPECT_FALSE(fs::exists(installed(L"update-old")));
  EXPECT_EQ(reg_string(uninstall_key_, L"DisplayVersion"), standin_version_);
}

TEST_F(Installer, PassiveUpdateSaysSoWhenTheCopyKeepsRunningAndRetries) {
  ASSERT_EQ(install(standin_setup_, L"/S"), 0);
  auto running = start_installed_standin(600000);

  Process setup(quote_argument(setup_) + L" /P /R /UPDATE");
  ASSERT_TRUE(setup.started());
  HWND message = nullptr;
  std::wstring text;
  wait_until(
      [&] {
        // The message box, not the progress page behind it that logs the same words.
        for (HWND w : visible_windows_of(setup.id())) {
          if (!GetDlgItem(w, IDRETRY)) continue;
          text = describe_children(w);
          if (text.find(L"still running") != std::wstring::npos) message = w;
        }
        return message || !setup.running();
      },
      install_timeout_ms);
  ASSERT_NE(message, nullptr) << "no message about the running copy";
  EXPECT_NE(text.find(product_ + L" is still running"), std::wstring::npos) << narrow(text);
  EXPECT_EQ(fingerprint(installed_program()), fingerprint(standin_)) << "replaced before the copy ended";

  // The user closes the program and chooses Retry.
  running->terminate();
  PostMessageW(message, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(message, IDRETRY)));
  EXPECT_EQ(setup.wait(install_timeout_ms), 0);
  EXPECT_EQ(fingerprint(installed_program()), fingerprint(program_));
  EXPECT_TRUE(answer_start_up_failure_box(product_)) << "the update did not start the program";
}

// Run by its own ctest entry with a Simplified Chinese display language
// (win32.installer.language): the pages in NSIS's Chinese, our texts and the
// shortcut's description from the installer's language table.
TEST_F(Installer, SpeaksTheUsersLanguage) {
  if (!_wgetenv(L"OSTREL_EXPECT_CHINESE_UI")) GTEST_SKIP() << "needs the Chinese display language of its ctest entry";
  ASSERT_EQ(GetUserDefaultUILanguage(), MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED))
      << "the display language is not Simplified Chinese";
  ASSERT_EQ(install(setup_, L"/S"), 0);
  EXPECT_EQ(shortcut_description(shortcut_), L"托管网页邮件服务的桌面窗口");

  // The directory page of an interactive run.
  Process setup(quote_argument(setup_));
  ASSERT_TRUE(setup.started());
  std::wstring page;
  wait_until(
      [&] {
        for (HWND w : visible_windows_of(setup.id())) {
          auto text = describe_children(w);
          if (text.find(L"Button: ") != std::wstring::npos) page = text;
        }
        return page.find(L"浏览") != std::wstring::npos || !setup.running();
      },
      install_timeout_ms);
  EXPECT_NE(page.find(L"浏览(&B)..."), std::wstring::npos) << narrow(page);
  EXPECT_EQ(page.find(L"B&rowse"), std::wstring::npos) << narrow(page);
}

// The uninstaller is run the way Windows runs it, from the uninstall key.
TEST_F(Installer, UninstallRemovesTheProgramAndItsRegistrations) {
  struct Case {
    const char* name;
    const wchar_t* extra_switches;
    bool run_value_is_this_copy;
    bool data_kept;
  };
  const Case cases[] = {
      {"default", L"", true, true},
      {"data removal asked, launch at login of another copy", L" /REMOVEDATA", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    remove_everything();
    ASSERT_EQ(install(setup_, L"/S"), 0);
    write_user_data();
    const fs::path run_program =
        c.run_value_is_this_copy ? installed_program() : fs::path(L"C:\\Other\\ostrel-mail.exe");
    const std::wstring run_command = platform::win32::autostart_command(run_program.wstring(), {"--start-minimised"});
    ASSERT_TRUE(platform::win32::set_autostart(product_, true, run_command));
    ASSERT_TRUE(platform::win32::set_autostart(L"Another Program", true, L"C:\\another.exe"));

    auto quiet = reg_string(uninstall_key_, L"QuietUninstallString");
    ASSERT_TRUE(quiet);
    Process uninstall(*quiet + c.extra_switches);
    ASSERT_EQ(uninstall.wait(install_timeout_ms), 0);
    ASSERT_TRUE(wait_for_children(uninstall.id(), install_timeout_ms));

    EXPECT_FALSE(fs::exists(install_dir_));
    EXPECT_FALSE(fs::exists(shortcut_));
    EXPECT_FALSE(reg_key_exists(uninstall_key_));
    EXPECT_FALSE(reg_key_exists(settings_key_));
    const wchar_t* run_key = platform::win32::run_key_path;
    if (c.run_value_is_this_copy)
      EXPECT_EQ(reg_string(run_key, product_), std::nullopt);
    else
      EXPECT_EQ(reg_string(run_key, product_), run_command) << "another copy's launch at login is not ours";
    EXPECT_EQ(reg_string(run_key, L"Another Program"), L"C:\\another.exe");
    if (c.data_kept)
      expect_user_data_kept();
    else
      EXPECT_FALSE(fs::exists(data_dir_));
  }
}

}  // namespace
}  // namespace ostrel::win32_test
