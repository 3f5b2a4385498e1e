// The part of start-up that needs no window: the data folder, the one-time
// move of an older database, the open sequence, the initial lock state, the
// start-up maintenance and the shared state. The GUI's setup hook and
// orvane-invoke both go through here, so they start the same back end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "db/app_state.h"
#include "db/sqlite.h"

namespace orvane::app {

// The maintenance calls of start-up; tests swap in failing ones.
struct Maintenance {
  std::function<Result<int64_t>(db::Connection&, int64_t days)> purge_expired_trash;
  std::function<Result<int64_t>(db::Connection&, const std::filesystem::path& attachments)> remove_unused_attachments;
  std::function<Result<std::optional<std::string>>(db::Connection&, const std::filesystem::path& attachments,
                                                   const std::filesystem::path& backups, bool force)>
      run_auto_backup;

  // The real repository operations.
  static Maintenance standard();
};

struct Backend {
  std::shared_ptr<AppState> state;
  // Failed maintenance steps in their order (trash, attachments, backup), each
  // its Vietnamese prefix and the error's display text.
  std::vector<std::string> warnings;
};

// When open_backend() sweeps the unused attachments: during the open, or not
// at all, the caller running sweep_unused_attachments() once the window shows
// (the sweep reads every note body).
enum class AttachmentSweep { during_open, by_caller };

// Creates `data_dir` with its parents, moves the older database `legacy` into
// place (once, by the marker), opens "orvane.db", starts locked exactly when a
// password is stored, purges the expired trash, creates "attachments" and
// removes the files no note references, runs the automatic backup when due,
// and builds the AppState ("backups" is not created here). Folder, migration,
// open and lock-query failures end it; maintenance failures only warn.
Result<Backend> open_backend(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& legacy,
                             const Maintenance& maintenance = Maintenance::standard(),
                             AttachmentSweep sweep = AttachmentSweep::during_open);

// The attachment sweep of start-up on its own, under the database mutex: a
// failure is the same warning as during the open, written to stderr and
// added as a line of `startupWarning` (after what is stored there).
void sweep_unused_attachments(AppState& state, const Maintenance& maintenance = Maintenance::standard());

// Nothing for an empty list. Otherwise joins the texts with "\n", writes them
// and a line feed to stderr and stores them under `startupWarning`; a failed
// store is one more line on stderr.
void report_startup_warnings(AppState& state, const std::vector<std::string>& warnings);

// What the desktop could not give: the tray icon and the global shortcut.
struct DesktopLacks {
  std::vector<std::string> tray;  // the technical reasons, for stderr
  std::vector<std::string> shortcut;
};

// The reasons go to stderr at every start. The user hears of them once per
// data folder: `startupNotice` gets the codes ("tray", "shortcut", one a line)
// only when they differ from `desktopNoticeSeen`, the codes of the last start,
// so a desktop that stays the same is not mentioned again.
void report_desktop_lacks(AppState& state, const DesktopLacks& lacks);

// Creates `dir` with every missing parent; a failure is "Lỗi tệp: " + the path
// and the system's text.
Status create_folder(const std::filesystem::path& dir);

// The data folder: $XDG_DATA_HOME (when set and absolute, else ~/.local/share)
// joined with the application identifier. Other when neither can be named.
Result<std::filesystem::path> data_folder();

}  // namespace orvane::app
