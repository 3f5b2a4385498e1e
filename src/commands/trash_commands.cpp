// Commands of the trash: their bodies and their table entries.
#include <optional>
#include <string>
#include <vector>

#include "commands/call.h"
#include "commands/purge.h"
#include "repo/attachments.h"
#include "repo/meta.h"
#include "repo/notes.h"
#include "repo/records.h"
#include "repo/trash.h"

namespace orvane::commands {
namespace {

using namespace orvane::repo;

Result<std::vector<TrashItem>> trash_list(AppState& state) {
  return with_db(state, [](db::Connection& c) { return list_trash(c); });
}

Result<TrashCounts> trash_counts(AppState& state) {
  return with_db(state, [](db::Connection& c) { return count_trash(c); });
}

Result<std::optional<AwardOutcome>> trash_restore(AppState& state, const std::string& entity, const std::string& id) {
  return with_write(state, [&](db::Connection& c) { return restore_from_trash(c, entity, id); });
}

Status trash_purge(AppState& state, const std::string& entity, const std::string& id) {
  return with_db(state, [&](db::Connection& c) {
    return purge_then_sweep(
        [&] { return in_write(c, [&](db::Connection& w) { return purge_trash_item(w, entity, id); }); },
        [](const auto&) { return true; }, [&] { return remove_unused_attachments(c, state.attachments_dir); });
  });
}

Status trash_purge_all(AppState& state) {
  return with_db(state, [&](db::Connection& c) {
    return purge_then_sweep([&] { return in_write(c, purge_all_trash); }, [](const auto&) { return true; },
                            [&] { return remove_unused_attachments(c, state.attachments_dir); });
  });
}

// days: the argument, else the trashRetentionDays setting; only the six
// periods pass; rows gone > 0 brings the sweep. Each purge commits before its
// sweep: the files go only once the rows that named them are gone for good.
Result<int64_t> trash_purge_expired(AppState& state, std::optional<int64_t> days) {
  return with_db(state, [&](db::Connection& c) -> Result<int64_t> {
    // The stored period is read in the purge's own transaction.
    auto purge = [&](db::Connection& w) -> Result<int64_t> {
      const int64_t d = days ? *days : trash_retention_days(w);
      if (!is_retention_period(d)) return fail(AppError::invalid("Số ngày tự dọn thùng rác không hợp lệ"));
      return purge_expired_trash(w, d);
    };
    return purge_then_sweep([&] { return in_write(c, purge); }, [](const Result<int64_t>& gone) { return *gone > 0; },
                            [&] { return remove_unused_attachments(c, state.attachments_dir); });
  });
}

}  // namespace

std::vector<Command> trash_commands() {
  return {
      {"trash_list", [](Call& c) { c.run(trash_list); }},
      {"trash_counts", [](Call& c) { c.run(trash_counts); }},
      {"trash_restore", [](Call& c) { c.run(trash_restore, text{"entity"}, text{"id"}); }},
      {"trash_purge", [](Call& c) { c.run(trash_purge, text{"entity"}, text{"id"}); }},
      {"trash_purge_all", [](Call& c) { c.run(trash_purge_all); }},
      {"trash_purge_expired", [](Call& c) { c.run(trash_purge_expired, opt_integer{"days"}); }},
  };
}

}  // namespace orvane::commands
