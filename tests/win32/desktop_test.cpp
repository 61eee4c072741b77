// The Win32 shell integration through real user32/shell32/registry calls:
// the UI task queue, message boxes, launch at login, layered-window opacity
// and the notification-area icon with its menu.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win32.autostart.h"
#include "win32.backend.h"
#include "win32.command_line.h"
#include "core/windows_text.h"
#include "win32.tray.h"
#include "win32_test_support.h"

namespace ostrel::win32_test {
namespace {

TEST(UiQueue, TasksFromOtherThreadsRunOnTheUiThreadUntilTheLoopEnds) {
  auto app = make_app(test_identifier("queue"));
  ASSERT_TRUE(app);
  std::atomic<int> ran{0};
  std::atomic<bool> all_on_ui{true};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(app->post([&] {
        if (!app->on_ui_thread()) all_on_ui = false;
        ++ran;
      }));
    ASSERT_TRUE(app->post([&] { app->request_exit(7); }));
  });
  int code = app->run(nullptr);
  worker.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(ran, 20);
  EXPECT_TRUE(all_on_ui);
  EXPECT_FALSE(app->post([] {})) << "posting after the loop ended must fail, not vanish";
}

TEST(MessageBox, ShowsInformationBoxUntilClosed) {
  auto app = make_app(test_identifier("box"));
  ASSERT_TRUE(app);
  const std::string title = "Ostrel Mail \xE2\x80\x94 Up to Date";
  std::atomic<bool> found{false};
  std::atomic<bool> has_ok_only{false};
  std::thread closer([&] {
    for (int i = 0; i < 200 && !found; ++i) {
      HWND box = FindWindowW(L"#32770", widen(title).c_str());
      if (box) {
        found = true;
        has_ok_only = GetDlgItem(box, IDOK) != nullptr && GetDlgItem(box, IDCANCEL) == nullptr;
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      Sleep(50);
    }
  });
  auto shown = app->message_box(title, "You're running the latest version (2.0.7).");
  closer.join();
  EXPECT_TRUE(shown) << (shown ? "" : shown.message());
  EXPECT_TRUE(found) << "no message box with the title appeared";
  EXPECT_TRUE(has_ok_only);
}

TEST(LaunchAtLogin, RunKeyValueFollowsTheSwitch) {
  auto app = make_app(test_identifier("autostart"), std::move(platform::AppBuilder().autostart({})));
  ASSERT_TRUE(app);
  auto name = platform::win32::Win32Backend::autostart_value_name();
  ASSERT_TRUE(app->set_launch_at_login(true));
  EXPECT_EQ(app->launch_at_login_enabled().value(), true);

  wchar_t value[2048];
  DWORD size = sizeof value;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, platform::win32::run_key_path, name.c_str(), RRF_RT_REG_SZ, nullptr, value,
                         &size),
            ERROR_SUCCESS);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The program itself, no arguments.
  EXPECT_EQ(std::wstring(value), platform::win32::quote_argument(self));

  ASSERT_TRUE(app->set_launch_at_login(false));
  EXPECT_EQ(app->launch_at_login_enabled().value(), false);
  ASSERT_TRUE(app->set_launch_at_login(false)) << "switching off twice is not an error";
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::wstring in, out;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"C:\\Program Files\\Ostrel\\ostrel-mail.exe", L"\"C:\\Program Files\\Ostrel\\ostrel-mail.exe\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"trailing slash\\", L"\"trailing slash\\\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win32::quote_argument(c.in), c.out);
}

class Opacity : public ::testing::Test {
 protected:
  LONG_PTR ex_style() { return GetWindowLongPtrW(window_.hwnd(), GWL_EXSTYLE); }
  BYTE alpha() {
    BYTE value = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(window_.hwnd(), nullptr, &value, &flags));
    EXPECT_TRUE(flags & LWA_ALPHA);
    return value;
  }
  HwndWindow window_;
};

TEST_F(Opacity, LayeredAlphaIsReadBackFromTheSystem) {
  ASSERT_NE(window_.hwnd(), nullptr);
  ASSERT_TRUE(window_.show());
  struct Case {
    double opacity;
    BYTE alpha;
  } cases[] = {{0.5, 128}, {0.35, 89}, {0.0, 0}, {-2.0, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(window_.set_opacity(c.opacity)) << c.opacity;
    EXPECT_TRUE(ex_style() & WS_EX_LAYERED) << c.opacity;
    EXPECT_EQ(alpha(), c.alpha) << c.opacity;
  }
}

TEST_F(Opacity, OtherExtendedStylesStay) {
  SetWindowLongPtrW(window_.hwnd(), GWL_EXSTYLE, ex_style() | WS_EX_TOOLWINDOW);
  ASSERT_TRUE(window_.set_opacity(0.5));
  EXPECT_TRUE(ex_style() & WS_EX_TOOLWINDOW);
  ASSERT_TRUE(window_.set_opacity(1.0));
  EXPECT_TRUE(ex_style() & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(ex_style() & WS_EX_LAYERED);
}

TEST_F(Opacity, FullOpacityRemovesTheLayeredStyle) {
  ASSERT_TRUE(window_.set_opacity(0.5));
  ASSERT_TRUE(ex_style() & WS_EX_LAYERED);
  ASSERT_TRUE(window_.set_opacity(1.0));
  EXPECT_FALSE(ex_style() & WS_EX_LAYERED);
  ASSERT_TRUE(window_.set_opacity(1.0)) << "already opaque";
  EXPECT_FALSE(ex_style() & WS_EX_LAYERED);
}

class TrayIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.id = "main-tray";
    options_.tooltip = "Ostrel Mail";
    options_.menu = {
        {platform::MenuItemKind::item, "show", "Show Ostrel Mail"},
        {platform::MenuItemKind::separator},
        {platform::MenuItemKind::check, "start-minimised", "Start Minimised", true, true},
        {platform::MenuItemKind::item, "version", "Version 2.0.7", false},
        {platform::MenuItemKind::item, "quit", "Quit"},
    };
    options_.on_menu = [this](const std::string& id) { chosen_.push_back(id); };
    options_.on_icon = [this](const platform::TrayIconEvent& e) { events_.push_back(e); };
    auto tray = platform::win32::Win32Tray::create(options_);
    ASSERT_TRUE(tray) << tray.message();
    tray_ = *tray;
  }

  // Whether the notification area still has our icon: modifying a removed
  // icon fails.
  bool icon_present() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray_->owner_window();
    data.uID = 1;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"probe");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  }

  platform::TrayOptions options_;
  std::shared_ptr<platform::win32::Win32Tray> tray_;
  std::vector<std::string> chosen_;
  std::vector<platform::TrayIconEvent> events_;
};

TEST_F(TrayIcon, IsAddedAndRemoved) {
  EXPECT_TRUE(icon_present());
  ASSERT_TRUE(tray_->set_visible(false));
  EXPECT_FALSE(icon_present());
  ASSERT_TRUE(tray_->set_visible(true));
  EXPECT_TRUE(icon_present());
  EXPECT_TRUE(tray_->show_balloon("Ostrel Mail download complete", "report.pdf saved to Downloads"));
}

TEST_F(TrayIcon, ReportsLeftButtonEventsAndOpensTheMenuOnRightRelease) {
  const UINT callback = WM_APP + 2;
  SendMessageW(tray_->owner_window(), callback, 1, WM_LBUTTONDOWN);
  SendMessageW(tray_->owner_window(), callback, 1, WM_LBUTTONUP);
  SendMessageW(tray_->owner_window(), callback, 1, WM_LBUTTONDBLCLK);
  ASSERT_EQ(events_.size(), 3u);
  EXPECT_EQ(events_[1].kind, platform::TrayIconEvent::Kind::click);
  EXPECT_EQ(events_[1].button, platform::MouseButton::left);
  EXPECT_EQ(events_[1].state, platform::ButtonState::up);
  EXPECT_EQ(events_[2].kind, platform::TrayIconEvent::Kind::double_click);

  // While the menu is tracked, read its items back and close it.
  struct Seen {
    int items = -1;
    bool checked = false, greyed = false, separator = false;
    bool opened = false;
  };
  static Seen seen;
  seen = Seen{};
  SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup) return;
    KillTimer(nullptr, id);
    auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    seen.opened = true;
    if (menu) {
      seen.items = GetMenuItemCount(menu);
      seen.separator = GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR;
      seen.checked = GetMenuState(menu, 2, MF_BYPOSITION) & MF_CHECKED;
      seen.greyed = GetMenuState(menu, 3, MF_BYPOSITION) & MF_GRAYED;
    }
    EndMenu();
  });
  SendMessageW(tray_->owner_window(), callback, 1, WM_RBUTTONUP);  // returns once the menu closed
  EXPECT_TRUE(seen.opened) << "the menu did not open";
  EXPECT_EQ(seen.items, 5);
  EXPECT_TRUE(seen.separator);
  EXPECT_TRUE(seen.checked);
  EXPECT_TRUE(seen.greyed);
  EXPECT_TRUE(chosen_.empty()) << "closing the menu chooses nothing";
}

}  // namespace
}  // namespace ostrel::win32_test
