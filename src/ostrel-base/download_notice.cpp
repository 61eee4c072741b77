#include "download_notice.h"

#include <array>
#include <initializer_list>

#include "downloads.h"
#include "core/diag_log.h"
#include "core/path_text.h"
#include "platform/translation.h"
#include "core/utf8.h"
#include "url.h"

namespace ostrel::base {
namespace {

namespace fs = std::filesystem;
using platform::DownloadOutcome;
using platform::translate;

// A path component as the user reads it; empty when it has no text form.
std::string shown_name(const fs::path& component) {
  auto name = path_to_utf8(component);
  return is_valid_utf8(name) ? name : std::string();
}

// The folder's own name, as the desktop shows it ("Téléchargements").
std::string folder_name(const std::optional<fs::path>& path, const fs::path& folder) {
  std::string name;
  if (path && path->has_filename() && path->has_parent_path()) name = shown_name(path->parent_path().filename());
  if (name.empty()) name = shown_name(folder.filename());
  return name.empty() ? translate("Downloads") : name;
}

std::string failure_text(DownloadOutcome outcome, const std::string& file, const std::string& folder) {
  const std::initializer_list<platform::Placeholder> both = {{"file", file}, {"folder", folder}};
  switch (outcome) {
    case DownloadOutcome::network_failed:
      return translate("Could not download {file}: the connection to the server was lost.", both);
    case DownloadOutcome::server_failed:
      return translate("Could not download {file}: the server answered with an error instead of the file.", both);
    case DownloadOutcome::no_room:
      return translate("Could not download {file}: there is no room left for it in {folder}.", both);
    case DownloadOutcome::not_writable:
      return translate("Could not download {file}: it could not be written to {folder}.", both);
    case DownloadOutcome::blocked: return translate("Could not download {file}: it was blocked as unsafe.", both);
    case DownloadOutcome::cancelled: return translate("The download of {file} was cancelled.", both);
    case DownloadOutcome::completed:
    case DownloadOutcome::failed: break;
  }
  return translate("Could not download {file}", both);
}

}  // namespace

bool opens_as_program(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  auto extension = ascii_lower(file_name.substr(dot + 1));
  // Programs, scripts and launchers of the desktops this program runs on.
  static constexpr std::array<std::string_view, 30> programs = {
      "appimage", "application", "bat", "bin", "cmd", "com", "cpl", "desktop", "exe", "hta",
      "jar",      "js",          "jse", "lnk", "msc", "msi", "msp", "pif",     "ps1", "py",
      "pl",       "reg",         "run", "scr", "sh",  "url", "vbe", "vbs",     "wsf", "ws",
  };
  for (auto program : programs)
    if (extension == program) return true;
  return false;
}

DownloadNotice download_notice(const std::string& display_name, const std::optional<fs::path>& path,
                               DownloadOutcome outcome, const fs::path& folder) {
  std::string file;
  if (path && path->has_filename()) file = shown_name(path->filename());
  // The word stands in for a name that cannot be shown.
  if (file.empty()) file = translate("file");
  const auto where = folder_name(path, folder);
  if (outcome != DownloadOutcome::completed)
    return {translate("{name} download failed", {{"name", display_name}}), failure_text(outcome, file, where), {}};

  DownloadNotice notice{translate("{name} download complete", {{"name", display_name}}),
                        translate("{file} saved to {folder}", {{"file", file}, {"folder", where}}),
                        {}};
  // Only a file the engine named can be acted on.
  if (!path || !path->has_filename()) return notice;
  notice.actions.push_back({std::string(click_action), translate("Show in folder")});
  if (!opens_as_program(path_to_utf8(path->filename())))
    notice.actions.push_back({std::string(open_action), translate("Open")});
  notice.actions.push_back({std::string(show_in_folder_action), translate("Show in folder")});
  return notice;
}

void act_on_download(platform::App& app, std::string_view action, const fs::path& file) {
  if (action == open_action) {
    // The notice never offers it for a program; a stale or forged id neither runs one.
    if (opens_as_program(path_to_utf8(file.filename()))) return;
    log_failure(app.open_path(file), "[ostrel] download");
    return;
  }
  if (action != show_in_folder_action && action != click_action) return;
  app.show_in_folder(file, [&app, folder = file.parent_path()](Status shown) {
    if (shown) return;
    // No file manager that selects files: its folder, in whatever opens folders.
    log_failure(shown, "[ostrel] download");
    log_failure(app.open_path(folder), "[ostrel] download folder");
  });
}

void announce_download(platform::App& app, const std::string& display_name, const std::optional<fs::path>& path,
                       DownloadOutcome outcome) {
  auto notice = download_notice(display_name, path, outcome, downloads_folder(app));
  platform::ActionNotification note{notice.title, notice.body, notice.actions, {}};
  if (!notice.actions.empty())
    note.on_action = [&app, file = *path](const std::string& action) { act_on_download(app, action, file); };
  log_failure(app.notify(note), "[ostrel] download notice");
}

}  // namespace ostrel::base
