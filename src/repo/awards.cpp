#include "repo/awards.h"

namespace orvane::repo {

// Not built yet: the award rules land with the rewards work. Answering
// success keeps opening and restoring working meanwhile.
Status backfill_project_awards(db::Connection&) { return {}; }
Status backfill_task_awards(db::Connection&) { return {}; }
Status rescore_awards(db::Connection&) { return {}; }
Status cleanup_season_awards(db::Connection&) { return {}; }

}  // namespace orvane::repo
