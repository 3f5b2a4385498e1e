/*
 * Shows a native file chooser, or answers from the automation hooks, and sends the result to the
 * page through a PendingReply. run_file_dialog sets the chooser up from the page's arguments,
 * shows it and returns without waiting; the answer goes out later, when the main loop calls
 * on_response. Until then the reply lives in a DialogCtx owned by the signal connection. Arguments
 * of the wrong type are treated as absent, not reported.
 */
#include "shell/file_dialogs.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/dialog_answers.h"

namespace orvane::shell {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// contains comes first because operator[] on a const object needs the key to exist; it is also
// false when `args` is not an object at all.
bool flag(const json& args, const char* key) {
  return args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}
std::string text(const json& args, const char* key) {
  return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
}

void answer_from_hooks(bool save, const json& args, const std::shared_ptr<PendingReply>& reply,
                       const AutomationHooks& hooks) {
  // The replace handler keeps dump from throwing on text that is not valid UTF-8.
  std::fprintf(stderr, "orvane-dialog %s %s\n", save ? "save" : "open",
               args.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  if (!hooks.dialog_answers) return PendingReply::send(reply, ok_reply("null"));
  auto answer = take_dialog_answer(*hooks.dialog_answers);
  if (!answer) return PendingReply::send(reply, err_reply(answer.error().display()));
  PendingReply::send(reply, ok_reply(*answer));
}

// Each extension matches as written and in capitals.
void add_filters(GtkFileChooser* chooser, const json& args) {
  if (!args.contains("filters") || !args["filters"].is_array()) return;
  for (const auto& f : args["filters"]) {
    if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (f.contains("name") && f["name"].is_string())
      gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
    for (const auto& ext : f["extensions"]) {
      if (!ext.is_string()) continue;
      std::string e = ext.get<std::string>();
      std::string upper = e;
      for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
      // "png" gives *.png and *.PNG; "PNG" gives one pattern, since its capitals are the same.
      if (upper != e) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    // The chooser takes over the filter's floating reference, so there is nothing to release here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// A folder opens as it is; a file path opens its folder and names (saving) or
// selects (opening) the file.
void set_default_path(GtkFileChooser* chooser, const std::string& default_path, bool save) {
  if (default_path.empty()) return;
  std::filesystem::path p(default_path);
  std::error_code ec;
  if (std::filesystem::is_directory(p, ec)) return (void)gtk_file_chooser_set_current_folder(chooser, p.c_str());
  // Saving to "/notes/new.md" where /notes exists opens /notes and suggests new.md; a bare
  // "new.md" has no parent, so the folder is left alone and just the name is set.
  if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  else if (std::filesystem::exists(p, ec)) gtk_file_chooser_set_filename(chooser, p.c_str());
}

// Carries the reply and the list choice from run_file_dialog to on_response; the connection's
// destroy notifier deletes it.
struct DialogCtx {
  std::shared_ptr<PendingReply> reply;
  bool multiple;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* ctx = static_cast<DialogCtx*>(data);
  ojson answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // With `multiple` even one chosen file is answered as a list, so the page gets one shape.
    if (ctx->multiple) {
      answer = ojson::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) answer.push_back(static_cast<char*>(n->data));
      g_slist_free_full(names, g_free);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      answer = name;
      g_free(name);
    }
  }
  PendingReply::send(ctx->reply, ok_reply(json_text(answer)));
  // Drops the reference from gtk_file_chooser_native_new. It comes last because the connection,
  // and `ctx` with it, goes when the dialog does.
  g_object_unref(dialog);
}

}  // namespace

void run_file_dialog(GtkWindow* parent, bool save, const json& args, std::shared_ptr<PendingReply> reply,
                     const AutomationHooks& hooks) {
  if (hooks.automation) return answer_from_hooks(save, args, reply, hooks);
  // `multiple` and `directory` are ignored when saving; opening with both answers a list of
  // folders.
  bool multiple = !save && flag(args, "multiple");
  bool directory = !save && flag(args, "directory");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text(args, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent, action,
                                                             save ? "_Lưu" : "_Mở", "_Hủy");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, args);
  set_default_path(chooser, text(args, "defaultPath"), save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new DialogCtx{std::move(reply), multiple},
      [](gpointer data, GClosure*) { delete static_cast<DialogCtx*>(data); }, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace orvane::shell
