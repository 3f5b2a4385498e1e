// Notes in the data folder that name what an export writes beside a target
// the user chose (the hidden folder a Markdown export fills, the hidden
// archive of a ZIP export), the way a backup's snapshot lies in the data
// folder: a kill leaves the note, and the next start removes what it names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvane::repo {

inline constexpr std::string_view kExportNotePrefix = ".exporting-";

enum class ExportKind { Folder, Zip };

// One note ".exporting-<uuid>" in the data folder, removed when the object
// goes (after the export has removed its own temporary files).
class ExportNote {
 public:
  // Writes the note for an export to `target`; `temp` is the hidden folder a
  // Markdown export fills (empty for a ZIP export, whose hidden archives are
  // the ".<name>.bundle-*" beside the target). An empty `data_dir` writes
  // nothing. The note needs no free block where the target's path fits in a
  // file name; one that does not fit is written as text, and when the data
  // folder's disk has no room for it the export goes on without a note.
  // A failure names the data folder, never the note's hidden name.
  static Result<ExportNote> write(const std::filesystem::path& data_dir, ExportKind kind,
                                  const std::filesystem::path& target, const std::filesystem::path& temp = {});
  ExportNote(ExportNote&& other) noexcept : path_(std::move(other.path_)), in_name_(other.in_name_) {
    other.path_.clear();
  }
  ExportNote(const ExportNote&) = delete;
  ExportNote& operator=(const ExportNote&) = delete;
  ~ExportNote();

  // Records that files are about to be moved into the target one at a time:
  // a kill from now on may leave the target with part of the set.
  Status mark_moving();

 private:
  ExportNote(std::filesystem::path p, bool in_name) : path_(std::move(p)), in_name_(in_name) {}
  std::filesystem::path path_;
  bool in_name_ = false;  // an empty file whose name is the record
};

// At start-up: removes what the notes in `data_dir` name and the notes, and
// answers one warning per export cut short that left something behind,
// naming the folder that may hold a part of a Markdown set.
std::vector<std::string> remove_interrupted_exports(const std::filesystem::path& data_dir);

}  // namespace orvane::repo
