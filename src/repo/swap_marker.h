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

// At start-up, before anything reads the attachments: finishes or undoes the
// swap a marker names, removes staging folders and temporary files nothing
// refers to any more (an interrupted export's too), and answers one warning
// per thing done.
std::vector<std::string> recover_interrupted_swaps(db::Connection& conn, const std::filesystem::path& data_dir);

}  // namespace orvane::repo
