// The content reset behind `db_reset_content`, with the attachments folder.
#pragma once

#include "core/error.h"
#include "db/app_state.h"

namespace orvane::commands {

// Empties the content (reset_content) with the attachments folder set aside
// and put back when the reset fails. Takes the mutex itself: the old files
// are deleted after it is released.
Status reset_content_with_attachments(AppState& state);

}  // namespace orvane::commands
