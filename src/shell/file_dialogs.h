// The page's open and save dialogs. Arguments (all optional): "title",
// "defaultPath", "filters" [{"name", "extensions": [...]}], and for opening
// "multiple" and "directory". The answer is null (cancelled), a path, or a list
// of paths with "multiple". Under automation the answer comes from the hooks'
// dialog answers (see dialog_answers.h) and "orvane-dialog KIND ARGS" is
// printed on stderr.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "shell/automation.h"
#include "shell/page_reply.h"

namespace orvane::shell {

void run_file_dialog(GtkWindow* parent, bool save, const nlohmann::json& args, std::shared_ptr<PendingReply> reply,
                     const AutomationHooks& hooks);

}  // namespace orvane::shell
