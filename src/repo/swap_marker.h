// The marker a restore or a content reset writes into the data folder before
// its first swap, and the recovery that reads it at the next start. The
// marker names the folders being swapped and a mark the database receives in
// the same transaction as the new content: the mark found means the database
// is the new side and the swap is finished; absent, it is the old side and the
// swap is undone. Either way the database and its attachments agree again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "db/sqlite.h"

namespace orvane::repo {

inline constexpr std::string_view kSwapMarkerName = ".swap-marker.json";
inline constexpr std::string_view kSwapMarkSetting = "swapMark";

// In a restore's staging folder: the names of the files staged in its
// "attachments", NUL-separated, so that undoing the swap can tell them from
// the files another process wrote into the folder meanwhile.
inline constexpr std::string_view kStagedNamesFile = "attachments.names";

// Writes kStagedNamesFile into `staging` from its "attachments" folder, synced.
Status write_staged_names(const std::filesystem::path& staging);

struct SwapMarker {
  std::string op;       // "restore" or "reset"
  std::string mark;     // the value of the swapMark setting on the new side
  std::string aside;    // where the old attachments folder goes, a name in the data folder
  std::string staging;  // restore only: the staging folder holding the new "attachments"
};

// Writes the marker (temporary file, fsync, rename, folder synced).
Status write_swap_marker(const std::filesystem::path& data_dir, const SwapMarker& m);

// Removes the marker and syncs the folder; answers whether it is gone.
bool remove_swap_marker(const std::filesystem::path& data_dir);

// Removes the swapMark setting; failures are ignored.
void clear_swap_mark(db::Connection& conn);

// The last step of a finished swap: the marker goes first, the mark only
// once it has gone. A marker left without its mark would tell the next start
// that the swap was undone while the new side is in place.
void finish_swap(db::Connection& conn, const std::filesystem::path& data_dir);

// The folder an operation that succeeded had set aside: renamed to a hidden
// ".attachments.removed-<uuid>" in `data_dir`, which no start takes for what
// an interrupted operation left; answers the path to remove (the old one
// when the rename failed). The start removes such folders without a word.
inline constexpr std::string_view kRetiredPrefix = ".attachments.removed-";
std::filesystem::path retire_folder(const std::filesystem::path& data_dir, const std::filesystem::path& aside);

// Removes the folder retire_folder answered. One that keeps its set-aside
// name (the rename and the removal both failed) is recorded under
// kRetiredSetting, so that later starts retry its removal and do not take it
// for what an interrupted operation left.
inline constexpr std::string_view kRetiredSetting = "retiredFolders";
void remove_retired(db::Connection& conn, const std::filesystem::path& data_dir, const std::filesystem::path& retired);

// The set-aside folders kRetiredSetting records.
std::vector<std::string> recorded_retired(db::Connection& conn);

// At start-up, before anything reads the attachments: finishes or undoes the
// swap a marker names, retries the removal of the recorded retired folders,
// removes staging folders and temporary files nothing
// refers to any more (an interrupted export's too), and answers one warning
// per thing done.
std::vector<std::string> recover_interrupted_swaps(db::Connection& conn, const std::filesystem::path& data_dir);

// Whether `data_dir` holds a swap marker.
bool swap_marker_present(const std::filesystem::path& data_dir);

// What a running window does with a marker whose owner died (no process
// holds the folder): settles it as a start would, on a connection of its
// own, and adds the warnings to `startupWarning` (and stderr), so the page
// tells them at its next load. The caller holds the folder exclusively
// (TransferLock::clean_up) and is in no transaction of that database.
void settle_dead_swap(const std::filesystem::path& data_dir);

}  // namespace orvane::repo
