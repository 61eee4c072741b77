// Plain data shared by the platform layer and the portable code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel::platform {

struct Rgba {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// Icon bytes as built into the program; each backend uses the format it needs.
struct Icon {
  std::string png;  // 32x32 or larger PNG
  std::string ico;  // Windows icon file
};

enum class PageLoadKind { started, finished };
enum class NavigationDecision { allow, cancel };

enum class SameSite { unreported, strict, lax, none };

// Whether the user's protection at rest can seal and unseal now.
enum class SealState {
  ready,   // it can
  locked,  // it is there, but its keyring is locked until the user opens it
  absent,  // there is none in this session (a headless one): files rely on their permissions
};

// A cookie as the web engine reports it. Each backend fills this from its
// own cookie type; the portable code decides what to keep.
struct EngineCookie {
  std::string name;
  std::string value;
  std::optional<std::string> domain;
  std::optional<std::string> path;
  std::optional<std::int64_t> expires;  // seconds since 1970 UTC; none: session cookie
  std::optional<bool> secure;
  std::optional<bool> http_only;
  SameSite same_site = SameSite::unreported;
};

// A cookie to put into the web engine. Always persistent.
struct CookieToSet {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  double expires = 0;  // seconds since 1970 UTC
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::lax;
};

// The failing step of putting one cookie into the engine ("CreateCookie",
// "SetExpires", ..., "AddOrUpdateCookie") and the engine's error text.
struct CookieStepError {
  std::string step;
  std::string message;
};

// Per cookie, in input order: nothing when it was applied, else its failing
// step. The whole outcome is an error when the engine's cookie store could
// not be reached at all.
using CookieSetOutcome = Result<std::vector<std::optional<CookieStepError>>>;

struct UserScript {
  std::string source;
  bool all_frames = true;  // false: top-level document only
};

// submenu: a labelled entry that opens `items`; it is never chosen itself.
enum class MenuItemKind { item, check, separator, submenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::item;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> items;  // a submenu's entries
};
using Menu = std::vector<MenuItem>;

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

struct WindowEvent {
  enum class Kind { close_requested, focus_changed } kind = Kind::close_requested;
  bool focused = false;          // focus_changed
  bool close_prevented = false;  // close_requested: set by prevent_close()
  void prevent_close() { close_prevented = true; }
};

// Run events of the event loop. Only exit requests carry something to act on.
struct RunEvent {
  enum class Kind { ready, exit_requested, exit } kind = Kind::ready;
  int code = 0;
  bool exit_prevented = false;
  void prevent_exit() { exit_prevented = true; }
};

// A key press as the portable code sees it: the key's name as the X keysym
// names it ("r", "F5", "plus", "equal", "KP_Add", ...), lower case for
// letters, and the modifiers held.
// What the find bar is asked to do.
enum class FindStep {
  open,      // show the bar with its text selected, ready for typing
  next,      // the next match (opens the bar when nothing is searched yet)
  previous,  // the previous match (likewise)
  close,     // hide the bar, clear the highlights, give the page the keys again
};

struct KeyPress {
  std::string key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

using NavigationHandler = std::function<NavigationDecision(const std::string& url)>;
using NewWindowHandler = std::function<void(const std::string& url)>;  // always refused
// The web content process behind the view ended (crash, memory limit); the reason in words.
using ContentProcessGoneHandler = std::function<void(const std::string& reason)>;
// A press on the page's window-control bar in the main frame, caught by a
// backend that can see it before the bar navigates: the action's name.
using ChromePressHandler = std::function<void(const std::string& action)>;
// The same press sent by the page's script as a message, with the address
// of the main frame's document that sent it (engines whose messages any
// script of the page can send).
using ChromeMessageHandler = std::function<void(const std::string& source, const std::string& action)>;
using PageLoadHandler = std::function<void(const std::string& url, PageLoadKind kind)>;

// Why the main frame's document did not arrive, in the engine's terms.
enum class LoadFailureKind {
  no_network,         // the engine knows that the system has no network
  name_not_resolved,  // the host name could not be looked up
  connection_failed,  // refused, reset, closed or unreachable
  timed_out,          // the engine itself gave up waiting
  certificate,        // the server's certificate was not accepted
  other,
};

struct LoadFailure {
  std::string url;
  LoadFailureKind kind = LoadFailureKind::other;
  std::string detail;  // the engine's own words, for the log
};

// A main-frame load failed. The engine shows nothing of its own for it: the
// handler decides what the window shows instead.
using LoadFailedHandler = std::function<void(const LoadFailure& failure)>;
// The main document's response arrived (before its body): its address and
// HTTP status.
using MainResponseHandler = std::function<void(const std::string& url, int status)>;
// Further pages of the application origin (start_page.h): the HTML for a
// path such as "/unreachable", or nothing for a path that is not one.
using AppPageMaker = std::function<std::optional<std::string>(std::string_view path)>;
// Download requested: URL and the engine's proposed destination (may be empty);
// returns the destination to use.
using DownloadRequestedHandler =
    std::function<std::filesystem::path(const std::string& url, const std::filesystem::path& proposed)>;
// How a download ended, as far as the engine can tell: each failure is
// named by what the user can do about it.
enum class DownloadOutcome {
  completed,
  network_failed,  // the connection broke off or could not be made
  server_failed,   // the server answered with an error instead of the file
  no_room,         // the disk holding the folder is full
  not_writable,    // the file could not be written into the folder
  blocked,         // the engine or a policy refused it as unsafe
  cancelled,
  failed,  // anything else
};
using DownloadFinishedHandler = std::function<void(
    const std::string& url, const std::optional<std::filesystem::path>& path, DownloadOutcome outcome)>;

// A button of a desktop notification. The id "default" stands for a click
// on the notification itself, where the desktop offers one.
struct NotificationAction {
  std::string id;
  std::string label;
};

// A desktop notification that can be acted on. `on_action` hears the id of
// the action the user chose, on the UI thread, at most once.
struct ActionNotification {
  std::string title;
  std::string body;
  std::vector<NotificationAction> actions;
  std::function<void(const std::string& action_id)> on_action;
};

// A notification a page asked to show. `origin` is the top-level document's
// (scheme://host[:port]); the engine only lets origins it was told to allow get here.
struct WebNotification {
  std::string origin;
  std::string title;
  std::string body;
  std::string tag;
};

// What the backend shows for it. `replace_last` puts it in place of the
// last one shown instead of adding another.
struct NotificationToShow {
  std::string title;
  std::string body;
  bool replace_last = false;
};

// Nothing: the notification is not shown.
using WebNotificationHandler = std::function<std::optional<NotificationToShow>(const WebNotification&)>;

// A key press the page left unhandled; returns true when it was used.
using KeyHandler = std::function<bool(const KeyPress& key)>;
// Ctrl+wheel over the web view: +1 per notch towards the user's "in", -1 out.
using ZoomWheelHandler = std::function<void(int steps)>;

// The window-control bar a page draws across its top, in CSS pixels: a drag
// area with `buttons` buttons of `button_width` at its right end. All zero:
// the page draws no bar.
struct ChromeBarGeometry {
  double height = 0;
  double button_width = 0;
  int buttons = 0;
};

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 1280;
  int height = 800;
  bool resizable = true;
  int min_width = 0;  // 0: no minimum of our own
  int min_height = 0;
  bool visible = false;
  std::string start_page_html;  // first content, served on the application origin (start_page.h)
  std::string user_agent;
  std::filesystem::path data_directory;
  std::vector<UserScript> scripts;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  ChromePressHandler on_chrome_press;
  ChromeMessageHandler on_chrome_message;
  // The bar's press script, for a backend that takes the presses itself: a
  // function expression the backend calls with its function that sends an
  // action's name to one of the two handlers above.
  std::string chrome_press_script;
  // Engines that honour the page's app-region leave moving to the page; the
  // others start a window move on a press in this bar, outside its buttons.
  ChromeBarGeometry chrome_bar;
  PageLoadHandler on_page_load;
  LoadFailedHandler on_load_failed;
  MainResponseHandler on_main_response;
  AppPageMaker app_pages;
  DownloadRequestedHandler on_download_requested;
  DownloadFinishedHandler on_download_finished;
  ContentProcessGoneHandler on_content_process_gone;
  // The engine's browser process ended and the backend made the view anew
  // in the same window (scripts, handlers, zoom): its page and the cookies
  // only that process held are gone.
  std::function<void()> on_web_view_recreated;
  // Origins (scheme://host[:port]) allowed to show notifications from the
  // start, without asking; every other origin is denied.
  std::vector<std::string> notification_origins;
  // The same decision for an engine that asks per request: whether the page
  // at this address may show notifications.
  std::function<bool(const std::string& url)> may_notify;
  WebNotificationHandler on_web_notification;
  std::function<void()> on_web_notification_clicked;  // after the page heard the click
  std::function<void(const std::string& title)> on_title_changed;
  // The engine's cookies changed: set by a page or a server, or by one of our
  // own cookie calls. Called only where Window::reports_cookie_changes().
  std::function<void()> on_cookies_changed;

  KeyHandler on_key;
  ZoomWheelHandler on_zoom_wheel;
  // Spell checking in editable fields, in these languages (dictionary
  // names); off when empty. Engines with a checker of their own ignore it.
  std::vector<std::string> spell_checking_languages;
};

struct TrayOptions {
  std::string id;          // the application's handle for the icon
  std::string desktop_id;  // what the desktop knows the item by; empty: id
  Icon icon;
  std::string tooltip;
  Menu menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

}  // namespace ostrel::platform
