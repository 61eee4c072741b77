#include "session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "bar_script.h"
#include "core/diag_log.h"
#include "core/startup_trace.h"
#include "core/timing.h"
#include "core/utf8.h"
#include "recovery.h"
#include "region.h"
#include "scripts/scripts.h"
#include "session_state.h"
#include "tray-base/state.h"
#include "tray-base/tray_quit.h"
#include "tray-base/window_state.h"
#include "tray-base/zoom.h"
#include "web_view_calls.h"
#include "window_labels.h"

namespace ostrel::base {
namespace {

using namespace std::chrono_literals;
using platform::App;
using platform::Window;

constexpr std::array restore_delays = {50ms, 100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 5000ms, 8000ms, 12000ms};
constexpr auto pause_after_restore = 300ms;
constexpr auto save_interval = 5000ms;
constexpr auto redirect_delay = 200ms;
constexpr auto sign_out_settle = 50ms;
// Asking whether the keyring has opened: often at first (it usually opens
// moments after login), then every 30 s at most.
constexpr auto keyring_first_pause = 500ms;
constexpr auto keyring_longest_pause = 30000ms;

// Holds the sync-busy count up on every way out.
class SyncBusy {
 public:
  explicit SyncBusy(SessionState& state) : state_(state) { ++state_.sync_busy; }
  ~SyncBusy() { --state_.sync_busy; }
  SyncBusy(const SyncBusy&) = delete;
  SyncBusy& operator=(const SyncBusy&) = delete;

 private:
  SessionState& state_;
};

std::optional<std::int64_t> earliest_expiry(const std::vector<StoredCookie>& records) {
  std::optional<std::int64_t> earliest;
  for (const auto& c : records)
    if (!earliest || c.expiration_date < *earliest) earliest = c.expiration_date;
  return earliest;
}

bool has_auth_cookie(const std::vector<StoredCookie>& records) {
  return std::any_of(records.begin(), records.end(), [](const StoredCookie& c) { return is_auth_cookie(c.name); });
}

platform::SameSite same_site_kind(const std::string& text) {
  if (text == "none" || text == "no_restriction") return platform::SameSite::none;
  if (text == "strict") return platform::SameSite::strict;
  return platform::SameSite::lax;
}

void set_fingerprint(SessionState& state, std::string fingerprint) {
  std::lock_guard lock(state.fingerprint_mutex);
  state.last_saved_fingerprint = std::move(fingerprint);
}

// A cookie over the engines' limit is never saved nor restored: the service
// would refuse every request that carried it. Said once per name, not at
// every save.
void note_oversized_cookie(std::string_view name, std::size_t bytes) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> said;
  std::lock_guard lock(mutex);
  if (said.contains(name)) return;
  said.emplace(name);
  std::string shown = name.size() <= 64 && is_valid_utf8(name) ? "\"" + std::string(name) + "\"" : "(long name)";
  log_line("[cookies] not saved: the cookie " + shown + " has " + std::to_string(bytes) + " bytes, more than the " +
           std::to_string(max_cookie_bytes) + " the engines keep");
}

void drop_oversized(std::vector<StoredCookie>& records) {
  std::erase_if(records, [](const StoredCookie& c) {
    if (fits_cookie_limit(c.name, c.value)) return false;
    note_oversized_cookie(c.name, c.name.size() + c.value.size());
    return true;
  });
}

void evaluate_page_scripts(Window& window) {
  for (std::string_view script :
       {embedded::font_substitution_js, embedded::toolbar_hide_js, std::string_view(window_chrome_script())})
    log_failure(window.eval(std::string(script)), "[ostrel] page script");
}

}  // namespace

std::string cookie_fingerprint(const std::vector<StoredCookie>& records) {
  std::vector<std::string> parts;
  parts.reserve(records.size());
  for (const auto& c : records) parts.push_back(c.name + "\n" + c.domain + "\n" + c.value);
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\0';
    out += parts[i];
  }
  return out;
}

Result<std::vector<StoredCookie>> collect_service_cookies(App& app, const std::shared_ptr<Window>& window) {
  auto listed = list_cookies_on_ui(app, window);
  if (!listed) return make_error(listed.kind(), "cookies(): " + listed.message());
  std::vector<StoredCookie> records;
  for (const auto& cookie : *listed) {
    if (auto record = cookie_from_engine(cookie))
      records.push_back(std::move(*record));
    else if (!fits_cookie_limit(cookie.name, cookie.value) && cookie.domain && is_service_domain(*cookie.domain))
      note_oversized_cookie(cookie.name, cookie.name.size() + cookie.value.size());
  }
  return records;
}

Result<bool> signed_in(App& app, const std::shared_ptr<Window>& window) {
  auto records = collect_service_cookies(app, window);
  if (!records) return records.error();
  return has_auth_cookie(*records);
}

namespace {

// What a save left on disk.
enum class SaveOutcome {
  on_disk,     // the collected set is in the file: written now or before
  left_alone,  // the file keeps what it holds (a saved sign-in, a sign-out)
  held,        // the keyring is locked: the set stays in the web view until it opens
};

// How a save may store the session now. Never in plain while a keyring
// exists: while it is locked, nothing is written.
std::optional<DataProtection> protection_for_saving(App& app, SessionState& state) {
  switch (app.seal_state()) {
    case platform::SealState::ready: state.keyring_lock_said = false; return app_protection(app);
    case platform::SealState::locked:
      if (!state.keyring_lock_said.exchange(true))
        log_line("[cookies] the keyring is locked: the session is saved once it opens");
      return std::nullopt;
    case platform::SealState::absent:
      if (!state.plain_said.exchange(true))
        log_line("[cookies] no Secret Service to seal the cookie file; kept plain, owner-only");
      return unsealed_protection(app);
  }
  return std::nullopt;
}

// `generation`: the sign-out count taken before the cookies were read.
Result<SaveOutcome> save_collected(App& app, SessionState& state, const std::vector<StoredCookie>& collected,
                                   std::uint64_t generation) {
  // What was last written or restored is on disk already: nothing to read or write.
  // Every later step ends without writing as well, so this check comes first and
  // an unchanged set costs no file read.
  auto fingerprint = cookie_fingerprint(collected);
  {
    std::lock_guard lock(state.fingerprint_mutex);
    if (fingerprint == state.last_saved_fingerprint) return SaveOutcome::on_disk;
  }
  auto path = locate_cookie_file(app);
  if (!path) return path.error();
  auto chosen = protection_for_saving(app, state);
  if (!chosen) return SaveOutcome::held;
  const auto& protection = *chosen;

  std::lock_guard write(state.file_mutex);
  if (state.sign_out_generation.load() != generation) return SaveOutcome::left_alone;
  // A signed-out or not yet restored web view never overwrites a saved sign-in.
  // Read once: the write below keeps aside a file this reading could not unseal.
  auto saved = read_cookie_file(*path, protection);
  if (saved.records && has_auth_cookie(*saved.records) && !has_auth_cookie(collected)) return SaveOutcome::left_alone;
  {
    std::lock_guard lock(state.fingerprint_mutex);
    if (fingerprint == state.last_saved_fingerprint) return SaveOutcome::on_disk;  // written meanwhile by another save
  }
  // Remembered only once written, so a failed write is tried again by the next save.
  if (auto written = write_saved_cookies(*path, collected, protection, saved); !written) return written.error();
  set_fingerprint(state, std::move(fingerprint));
  return SaveOutcome::on_disk;
}

}  // namespace

Status save_session(App& app, Shell& shell, const std::shared_ptr<Window>& window) {
  auto& state = shell.session;
  if (state.sync_busy > 0) return {};
  // Taken before the cookies are read: a sign-out after this point wins.
  const auto generation = state.sign_out_generation.load();
  const auto check = state.cookie_watch.begin_check();
  auto collected = collect_service_cookies(app, window);
  if (!collected) return collected.error();
  auto saved = save_collected(app, state, *collected, generation);
  if (!saved) return saved.error();
  if (*saved == SaveOutcome::on_disk) state.save_failures.succeeded();
  // A held set is looked at again by the next save, changed or not.
  if (*saved != SaveOutcome::held) state.cookie_watch.checked(check, earliest_expiry(*collected), now_unix_seconds());
  return {};
}

void save_main_window_session(App& app, Shell& shell) {
  auto window = app.get_window(main_window_label);
  if (!window) return;
  shell.session.save_failures.report("[cookies] persist", save_session(app, shell, window));
}

Result<int> apply_cookies(App& app, const std::shared_ptr<Window>& window, const std::vector<StoredCookie>& records) {
  std::vector<platform::CookieToSet> cookies;
  for (const auto& r : records) {
    if (r.name.empty() || r.domain.empty()) continue;
    cookies.push_back({r.name, r.value, r.domain, r.path, static_cast<double>(r.expiration_date), r.http_only, r.secure,
                       same_site_kind(r.same_site)});
  }
  auto names = cookies;  // the outcome reports by position
  auto outcome = set_cookies_on_ui(app, window, std::move(cookies));
  if (!outcome) return outcome.error();

  int applied = 0;
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < outcome->size() && i < names.size(); ++i) {
    const auto& failure = (*outcome)[i];
    if (!failure) {
      ++applied;
      continue;
    }
    failures.push_back(failure->step + " " + names[i].name + ": " + failure->message);
  }
  if (applied > 0) {
    if (!failures.empty())
      log_line("[cookies] the web view applied " + std::to_string(applied) + ", " + std::to_string(failures.size()) +
               " failed (e.g. " + failures.front() + ")");
    return applied;
  }
  if (failures.empty()) return make_error(ErrorKind::invalid_input, "no cookies to apply");
  std::string joined;
  for (std::size_t i = 0; i < failures.size(); ++i) joined += (i ? "; " : "") + failures[i];
  return make_error(ErrorKind::platform, joined);
}

Result<Restored> restore_session(App& app, Shell& shell, const std::shared_ptr<Window>& window) {
  auto path = locate_cookie_file(app);
  if (!path) return path.error();
  auto* state = &shell.session;
  // The file is read inside the turn: a sign-out that ran first has emptied it.
  std::lock_guard turn(state->restore_sign_out_mutex);
  auto protection = app_protection(app);
  auto saved = read_cookie_file(*path, protection);
  auto& records = saved.records;
  if (!records) {
    if (saved.unseal_failure) {
      // Kept as it is: it opens with the keyring.
      if (app.seal_state() == platform::SealState::locked) return Restored::keyring_locked;
      log_line("[cookies] cannot unseal the saved cookies: " + *saved.unseal_failure);
    }
    return Restored::nothing_saved;
  }
  if (saved.plain) {
    // An older version's file in the clear is sealed now, not at the next change.
    std::lock_guard write(state->file_mutex);
    auto sealed = seal_plain_cookie_file(*path, saved, protection);
    if (sealed && *sealed) log_line("[cookies] sealed the cookie file of an older version");
    log_failure(sealed, "[cookies] seal the cookie file");
  }
  // Saved before such cookies were left out: the web view must not get them back.
  drop_oversized(*records);
  if (records->empty()) return Restored::nothing_saved;
  normalize_after_read(*records);
  bool expects_sign_in = has_auth_cookie(*records);

  SyncBusy busy(*state);
  auto applied = apply_cookies(app, window, *records);
  if (!applied) return applied.error();
  set_fingerprint(*state, cookie_fingerprint(*records));
  auto applied_line = "[cookies] applied " + std::to_string(*applied) + " cookies from disk";
  if (!expects_sign_in) {
    log_line(applied_line);
    return Restored::applied;
  }
  auto signed_in_now = signed_in(app, window);
  if (!signed_in_now) return make_error(signed_in_now.kind(), "auth check after restore: " + signed_in_now.message());
  if (!*signed_in_now) return make_error("auth cookies missing in webview after restore");
  log_line(applied_line);
  return Restored::applied;
}

Status clear_signed_in_state(App& app, Shell& shell, const std::shared_ptr<Window>& window) {
  auto* state = &shell.session;
  std::lock_guard turn(state->restore_sign_out_mutex);
  SyncBusy busy(*state);
  if (auto listed = list_cookies_on_ui(app, window)) {
    for (const auto& cookie : *listed) {
      if (!cookie.domain) continue;
      std::string_view domain = *cookie.domain;
      if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
      if (!is_service_domain(domain)) continue;
      if (auto deleted = delete_cookie_on_ui(app, window, cookie); !deleted)
        log_line("[cookies] delete failed: " + deleted.message());
    }
  }
  if (auto cleared = clear_browsing_data_on_ui(app, window); !cleared)
    log_line("[cookies] clear browsing data: " + cleared.message());

  auto path = locate_cookie_file(app);
  if (!path) return path.error();
  std::lock_guard write(state->file_mutex);
  ++state->sign_out_generation;
  auto written = write_empty_cookie_list(*path);
  if (!written) {
    // A sign-in left on disk would come back at the next start: a missing file reads as none.
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) return written;
    log_line("[cookies] sign out: " + written.message() + "; removed cookies.json instead");
  }
  // A session kept aside because it could not be unsealed is part of the old one.
  log_failure(remove_kept_cookie_file(*path), "[cookies] sign out");
  set_fingerprint(*state, "");
  return {};
}

namespace {

// Whether a cookie file is there to restore; a folder that cannot be located
// counts as one, so the attempts keep their delays.
bool cookie_file_present(App& app) {
  auto path = locate_cookie_file(app);
  if (!path) return true;
  std::error_code ec;
  return std::filesystem::exists(*path, ec) || ec;
}

// The ten attempts of the restore; an error means they all failed.
Result<Restored> restore_with_attempts(App& app, Shell& shell, const std::shared_ptr<Window>& window) {
  Result<Restored> restored = make_error("no restore attempt");
  // Without a file there is nothing to wait for: the first attempt runs at once.
  bool wait = cookie_file_present(app);
  for (auto delay : restore_delays) {
    if (wait) sleep_for(delay);
    wait = true;
    restored = restore_session(app, shell, window);
    if (restored) break;
    log_line("[cookies] restore retry: " + restored.message());
  }
  if (restored && *restored == Restored::applied) {
    log_line("[cookies] restored persisted service cookies");
    sleep_for(pause_after_restore);
  } else if (restored && *restored == Restored::nothing_saved) {
    log_line("[cookies] no persisted cookies");
  }
  return restored;
}

}  // namespace

void run_session_restore(App& app, Shell& shell, std::shared_ptr<Window> window, Url start,
                         const std::function<std::optional<Url>()>& before_first_load) {
  if (before_first_load)
    if (auto instead = before_first_load()) start = std::move(*instead);
  startup_mark("restore started");
  auto restored = restore_with_attempts(app, shell, window);
  startup_mark("service load requested");
  // Loaded whatever happened: a user whose session could not be restored signs in again.
  if (auto loaded = navigate_on_ui(app, window, start.text()); !loaded)
    log_line("[cookies] navigate after restore: " + loaded.message());
  if (restored && *restored == Restored::keyring_locked) {
    // Never a prompt at start: the user may open the keyring, or sign in meanwhile.
    log_line("[cookies] the keyring is locked: the saved session is restored once it opens");
    auto waiting = spawn_session_task(shell.session, "keyring-wait",
                                      [&app, &shell, window, start] { wait_for_keyring(app, shell, window, start); });
    log_failure(waiting, "[cookies] wait for the keyring");
  }
  background_save_loop(app, shell, std::move(window));
}

void wait_for_keyring(App& app, Shell& shell, const std::shared_ptr<Window>& window, const Url& start) {
  auto pause = keyring_first_pause;
  for (;;) {
    sleep_for(pause);
    pause = std::min(pause * 2, keyring_longest_pause);
    if (shell.tray.quitting.load()) return;
    if (app.seal_state() != platform::SealState::locked) break;
  }
  log_line("[cookies] the keyring is open");
  auto signed_in_now = signed_in(app, window);
  if (!signed_in_now) return log_line("[cookies] after the keyring opened: " + signed_in_now.message());
  if (*signed_in_now) {
    // Signed in while the keyring was locked: the newer sign-in wins, sealed now.
    shell.session.save_failures.report("[cookies] after the keyring opened", save_session(app, shell, window));
    return;
  }
  auto restored = restore_with_attempts(app, shell, window);
  if (!restored || *restored != Restored::applied) return;
  if (auto loaded = navigate_on_ui(app, window, start.text()); !loaded)
    log_line("[cookies] navigate after restore: " + loaded.message());
}

Status start_session_restore(App& app, Shell& shell, std::shared_ptr<Window> window, Url start,
                             std::function<std::optional<Url>()> before_first_load) {
  return spawn_session_task(shell.session, "session-restore",
                            [&app, &shell, window, start, before_first_load]() mutable {
                              run_session_restore(app, shell, std::move(window), std::move(start), before_first_load);
                            });
}

void handle_web_view_recreated(App& app, Shell& shell, const std::shared_ptr<StartAddress>& start) {
  auto delay = next_crash_reload_delay(shell.crash_reload, "browser process ended");
  if (!delay) return;
  auto started = spawn_session_task(shell.session, "restore-after-crash", [&app, &shell, delay = *delay, start] {
    sleep_for(delay);
    auto window = app.get_window(main_window_label);
    if (!window) return;
    (void)restore_with_attempts(app, shell, window);  // logged there; the page loads whatever became of it
    if (auto loaded = navigate_on_ui(app, window, start->get().text()); !loaded)
      log_line("[cookies] navigate after restore: " + loaded.message());
  });
  log_failure(started, "[ostrel] restore after the browser process ended");
}

void background_save_loop(App& app, Shell& shell, std::shared_ptr<Window> window) {
  auto* state = &shell.session;
  for (;;) {
    sleep_for(save_interval);
    if (shell.tray.quitting.load()) return;
    if (state->sync_busy > 0) continue;
    if (!state->cookie_watch.check_due(now_unix_seconds())) continue;
    state->save_failures.report("[cookies] poll", save_session(app, shell, window));
  }
}

void handle_main_page_load(App& app, Shell& shell, const std::shared_ptr<StartAddress>& start, const std::string& url,
                           platform::PageLoadKind kind) {
  auto window = app.get_window(main_window_label);
  if (window) evaluate_page_scripts(*window);
  if (window) show_site_on_bar(*window, shell.site, url);
  // Each document's bar starts at 100 %.
  if (window) log_failure(window->eval(bar_zoom_script(tray_base::saved_zoom(shell.tray))), "[window] bar zoom");
  if (kind != platform::PageLoadKind::finished || !window) return;
  auto parsed = parse_url(url);
  auto host = parsed ? parsed->host_name() : std::nullopt;
  if (!host || !is_service_domain(*host)) return;
  update_region(shell.tray, *start, *host);
  auto started = spawn_session_task(shell.session, "save-on-auth", [&app, &shell, window] {
    auto signed_in_now = signed_in(app, window);
    if (!signed_in_now) return shell.session.save_failures.report("[cookies] save on auth", signed_in_now.error());
    if (!*signed_in_now) return;
    shell.session.save_failures.report("[cookies] save on auth", save_session(app, shell, window));
  });
  log_failure(started, "[cookies] save on auth");
}

void start_post_signin_redirect(App& app, Shell& shell, Url start) {
  auto started = spawn_session_task(shell.session, "signin-redirect", [&app, start] {
    sleep_for(redirect_delay);
    auto window = app.get_window(main_window_label);
    if (!window) return;
    auto signed_in_now = signed_in(app, window);
    if (!signed_in_now || !*signed_in_now) return;
    log_failure(navigate_on_ui(app, window, start.text()), "[cookies] back to the start after sign-in");
  });
  log_failure(started, "[cookies] back to the start after sign-in");
}

void start_sign_out(App& app, Shell& shell, const std::shared_ptr<StartAddress>& start) {
  auto address = start->get();
  auto started = spawn_session_task(shell.session, "sign-out", [&app, &shell, address] {
    auto window = app.get_window(main_window_label);
    if (!window) return;
    if (auto cleared = clear_signed_in_state(app, shell, window); !cleared)
      log_line("[cookies] sign out: " + cleared.message());
    clear_host_preference(shell.tray);
    sleep_for(sign_out_settle);
    if (auto loaded = navigate_on_ui(app, window, address.text()); !loaded)
      log_line("[cookies] navigate after sign out: " + loaded.message());
    tray_base::show_main_window_async(app, shell.tray);
  });
  log_failure(started, "[cookies] sign out");
}

void handle_tray_action(App& app, Shell& shell, const std::shared_ptr<StartAddress>& start,
                        tray_base::TrayAction action) {
  switch (action) {
    case tray_base::TrayAction::sign_out: return start_sign_out(app, shell, start);
    case tray_base::TrayAction::refresh:
      if (address_to_retry(shell.recovery)) return retry_now(app, shell.recovery, "asked");
      return refresh(app, start->get());
  }
}

void handle_exit_request(App& app, Shell& shell, platform::RunEvent& event) {
  if (event.kind != platform::RunEvent::Kind::exit_requested) return;
  if (shell.tray.quitting.load()) return;
  auto* state = &shell.session;
  if (state->exit_once.exchange(true)) return;
  event.prevent_exit();
  auto started = spawn_session_task(shell.session, "exit-persist", [&app, &shell] {
    shell.tray.quitting.store(true);
    // Bounded like the tray's quit: a hung web view must not keep the process
    // alive past a system shutdown.
    tray_base::run_within_quit_limit("persist", [&app, &shell] { save_main_window_session(app, shell); });
    app.exit(0);
  });
  // Without the thread nothing would ever end the process: let this one through.
  if (!started) event.exit_prevented = false;
}

}  // namespace ostrel::base
