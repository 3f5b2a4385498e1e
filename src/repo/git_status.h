// The read-only git summary of a project's local folder, through libgit2.
// No database and no lock: callers read the project first and release the
// database mutex before calling in, since a status walk can take long.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "repo/records.h"

struct git_repository;

namespace orvane::repo {

// The summary of the repository that encloses `path` (searched upwards, across
// file-system boundaries). None when the path cannot be reached or lies in no
// repository; every later problem degrades to the fallback values (branch
// "HEAD", 0 ahead/behind, empty message, no commit time). Never fails.
std::optional<GitStatus> git_status(const std::filesystem::path& path);

// Entries of the status list under libgit2's default options (index and work
// tree, untracked files recursed, ignored files included, an ignored folder
// counting as one entry); 0 when the list cannot be built.
int64_t count_dirty_files(git_repository* repo);

// Also defined here, declared with the projects (repo/projects.h):
// project_repo_folder (the live project's trimmed repository field as a local
// path; none when empty, holding "://" or starting with "git@"; NotFound
// "project <id>") and read_git_status (git_status as a Result that never fails).

}  // namespace orvane::repo
