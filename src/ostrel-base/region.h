// The service's region host: which of the global and China-region hosts the
// user's account lives on, remembered as "ostrelHost" in the settings file.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "start_address.h"
#include "tray-base/state.h"
#include "url.h"

namespace ostrel::base {

// The global or China-region host for a host text naming either host or its
// bare domain (leading dots and letter case ignored); nothing otherwise.
std::optional<std::string> canonical_region_host(std::string_view host);

// Both write the settings file only when the stored value changes.
void save_host_preference(tray_base::TrayBase& tray, std::string_view host);
void clear_host_preference(tray_base::TrayBase& tray);

// The saved preference, when it is a string naming a region host.
std::optional<std::string> read_host_preference(tray_base::TrayBase& tray);

// Saves the region of `host` and moves the start address onto it. Takes the
// settings lock and the start-address lock one after the other.
void update_region(tray_base::TrayBase& tray, StartAddress& start, std::string_view host);

// The China-region host when the cookie file holds a China-region sign-in.
std::optional<std::string> infer_cn_region(platform::App& app);

// The start address for this launch by the saved preference. It reads no
// file, so the UI thread may call it before the window is up.
Url choose_start_address(tray_base::TrayBase& tray, const Url& parsed_start);

// A China-region sign-in in the cookie file wins over the preference: when
// the file holds one, saves it as the preference, moves the start address
// and returns the moved address. Reads the cookie file: never on the UI
// thread (the session restore calls it before its first load).
std::optional<Url> follow_cookie_region(platform::App& app, tray_base::TrayBase& tray, StartAddress& start);

}  // namespace ostrel::base
