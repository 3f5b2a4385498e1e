// Git summary of a folder. Every libgit2 object is owned by a unique_ptr with
// its free function, so each early exit releases what was obtained.
#include "repo/git_status.h"

#include <git2.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "core/path_arg.h"
#include "core/utf8.h"
#include "repo/common.h"
#include "repo/projects.h"

namespace orvane::repo {
namespace {

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using RepoPtr = std::unique_ptr<git_repository, Freer<git_repository, git_repository_free>>;
using RefPtr = std::unique_ptr<git_reference, Freer<git_reference, git_reference_free>>;
using ObjectPtr = std::unique_ptr<git_object, Freer<git_object, git_object_free>>;
using StatusListPtr = std::unique_ptr<git_status_list, Freer<git_status_list, git_status_list_free>>;

// libgit2 is initialised once for the process and never shut down: other
// threads may read a repository at any time. Owner validation stays on, as in
// git itself: a repository owned by another user (say a stray /tmp/.git above
// the project folder) is not opened, and the folder reads as no repository.
void ensure_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

// Ahead/behind of the local branch `name` against its upstream; all or nothing.
void fill_ahead_behind(git_repository* repo, const char* name, GitStatus& out) {
  git_reference* raw = nullptr;
  if (git_branch_lookup(&raw, repo, name, GIT_BRANCH_LOCAL) != 0) return;
  RefPtr local(raw);
  raw = nullptr;
  if (git_branch_upstream(&raw, local.get()) != 0) return;
  RefPtr upstream(raw);
  const git_oid* local_tip = git_reference_target(local.get());
  const git_oid* upstream_tip = git_reference_target(upstream.get());
  if (!local_tip || !upstream_tip) return;
  size_t ahead = 0, behind = 0;
  if (git_graph_ahead_behind(&ahead, &behind, repo, local_tip, upstream_tip) != 0) return;
  out.ahead = static_cast<int64_t>(ahead);
  out.behind = static_cast<int64_t>(behind);
}

void fill_last_commit(git_reference* head, GitStatus& out) {
  git_object* raw = nullptr;
  if (git_reference_peel(&raw, head, GIT_OBJECT_COMMIT) != 0) return;
  ObjectPtr obj(raw);
  auto* commit = reinterpret_cast<git_commit*>(obj.get());
  const char* message = git_commit_message(commit);
  if (message && is_valid_utf8(message)) out.last_commit_message = std::string(trim_unicode_space(message));
  out.last_commit_at = static_cast<int64_t>(git_commit_time(commit)) * 1000;
}

}  // namespace

int64_t count_dirty_files(git_repository* repo) {
  git_status_list* raw = nullptr;
  // No options: libgit2's defaults (index and work tree, untracked recursed,
  // ignored included).
  if (git_status_list_new(&raw, repo, nullptr) != 0) return 0;
  StatusListPtr list(raw);
  return static_cast<int64_t>(git_status_list_entrycount(list.get()));
}

std::optional<GitStatus> git_status(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);  // follows links
  if (ec || st.type() == std::filesystem::file_type::not_found) return std::nullopt;

  ensure_libgit2();
  git_buf found = GIT_BUF_INIT;
  if (git_repository_discover(&found, path.c_str(), /*across_fs=*/1, /*ceiling_dirs=*/nullptr) != 0) {
    git_buf_dispose(&found);
    return std::nullopt;
  }
  git_repository* raw_repo = nullptr;
  int rc = git_repository_open(&raw_repo, found.ptr);
  git_buf_dispose(&found);
  if (rc != 0) return std::nullopt;
  RepoPtr repo(raw_repo);

  GitStatus out{.branch = "HEAD"};
  git_reference* raw_head = nullptr;
  if (git_repository_head(&raw_head, repo.get()) != 0) {
    out.dirty_files = count_dirty_files(repo.get());
    return out;
  }
  RefPtr head(raw_head);

  const char* shorthand = git_reference_shorthand(head.get());
  if (shorthand && is_valid_utf8(shorthand)) out.branch = shorthand;
  fill_ahead_behind(repo.get(), out.branch.c_str(), out);
  fill_last_commit(head.get(), out);
  out.dirty_files = count_dirty_files(repo.get());
  return out;
}

Result<std::optional<std::filesystem::path>> project_repo_folder(db::Connection& conn, const std::string& id) {
  auto project = TRY(get_project(conn, id));
  auto field = clean_optional_text(project.repo_url);
  if (!field) return std::optional<std::filesystem::path>{};
  // A remote address: any scheme ("https://", "ssh://", "file://") or scp-like "git@host:...".
  if (field->find("://") != std::string::npos || field->starts_with("git@"))
    return std::optional<std::filesystem::path>{};
  // A NUL names no folder: no repository to read.
  return path_argument(*field);
}

Result<std::optional<GitStatus>> read_git_status(const std::filesystem::path& folder) { return git_status(folder); }

}  // namespace orvane::repo
