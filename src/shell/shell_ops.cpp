// The page's "shell" messages: {"op", "args"} for the operations the page may
// call (new windows, zoom, file dialogs, the opener), allowed only for the
// windows the capability covers and checked argument by argument.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "shell/app_config.h"
#include "shell/file_dialogs.h"
#include "shell/gtk_shell.h"

namespace orvane::shell {

namespace {

using json = nlohmann::json;

// One decoded message. Once read_shell_request has returned it, args is known to be an object, so
// the operations look up keys in it without testing its type again.
struct ShellRequest {
  std::string op;
  json args;
};

// Failures come in two layers: read_request may give no result at all, or a result whose problem
// carries a reason that is passed on to the page. Only after both checks is the value's shape
// examined.
std::expected<ShellRequest, std::string> read_shell_request(JSCValue* value) {
  auto parsed = read_request(value);
  if (!parsed) return std::unexpected(std::string("invalid shell request"));
  if (parsed->problem) return std::unexpected("invalid shell request: " + parsed->problem->reason);
  json& request = parsed->value;
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string())
    return std::unexpected(std::string("invalid shell request"));
  // A missing "args" counts as an empty object, so {"op": "open_dialog"} is accepted here, while
  // an explicit "args": null is kept as null and refused by the next check.
  ShellRequest out{request["op"], request.contains("args") ? std::move(request["args"]) : json::object()};
  if (!out.args.is_object()) return std::unexpected(std::string("shell arguments must be an object"));
  return out;
}

std::string refusal(const std::string& op, const std::string& label) {
  return "shell operation " + op + " is not allowed for window " + label;
}

// Goes by the JSON type and not the numeric value: 800 passes, 800.0 is a float and does not.
bool is_int(const json& j) { return j.is_number_integer() || j.is_number_unsigned(); }

// A missing key and a value of another type both give nullopt. An empty string is returned as it
// is, so a caller that cannot use one has to test for it.
std::optional<std::string> text_arg(const json& args, const char* key) {
  if (!args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

void answer_null(const std::shared_ptr<PendingReply>& pending) { PendingReply::send(pending, ok_reply("null")); }
void answer_err(const std::shared_ptr<PendingReply>& pending, const std::string& text) {
  PendingReply::send(pending, err_reply(text));
}

void set_zoom(WebKitWebView* view, const json& args, const std::shared_ptr<PendingReply>& pending) {
  if (!args.contains("factor") || !args["factor"].is_number()) return answer_err(pending, "invalid zoom factor");
  double factor = args["factor"].get<double>();
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  // Both bounds are allowed.
  if (!(factor >= 0.25 && factor <= 5.0)) return answer_err(pending, "invalid zoom factor");
  webkit_web_view_set_zoom_level(view, factor);
  answer_null(pending);
}

// The common end of open_url and open_folder, which have checked their argument before they get
// here. A value from the opener is the failure text for the page; no value means success, answered
// with null.
void open_with(const Opener& opener, const std::string& what, const std::string& uri, const std::string& fallback,
               const std::shared_ptr<PendingReply>& pending) {
  if (auto failure = opener.open(what, uri, fallback)) return answer_err(pending, *failure);
  answer_null(pending);
}

void open_url(const Opener& opener, const json& args, const std::shared_ptr<PendingReply>& pending) {
  auto url = text_arg(args, "url");
  // The same url_allowed test guards links the user follows in the view's navigation policy, so a
  // change to it affects both ways out of the app.
  if (!url || !url_allowed(*url)) return answer_err(pending, "opening this address is not allowed");
  open_with(opener, "url", *url, "cannot open the address", pending);
}

void open_folder(const Opener& opener, const json& args, const std::shared_ptr<PendingReply>& pending) {
  auto path = text_arg(args, "path");
  // With an error code is_directory returns false on a failure, such as a parent folder that may
  // not be searched, where the other overload would throw.
  std::error_code ec;
  // Only an existing folder: the opener never runs a file.
  if (!path || path->empty() || !std::filesystem::path(*path).is_absolute() ||
      !std::filesystem::is_directory(*path, ec))
    return answer_err(pending, "not an existing folder: " + path.value_or(""));
  GFile* file = g_file_new_for_path(path->c_str());
  char* uri = g_file_get_uri(file);
  std::string folder_uri = uri;
  g_free(uri);
  g_object_unref(file);
  open_with(opener, "folder", folder_uri, "cannot open the folder", pending);
}

}  // namespace

void GtkShell::handle_shell_op(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made before anything can fail, so that a malformed message gets an answer as well. It is
  // shared because a file dialog is handed the reply along with its arguments.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto request = read_shell_request(value);
  if (!request) return answer_err(pending, request.error());
  const std::string& op = request->op;
  const json& args = request->args;
  // The capability comes before the lookup and the dispatch: a window it does not cover gets the
  // same refusal for a known and an unknown operation.
  if (!window_has_capability(label)) return answer_err(pending, refusal(op, label));
  Window* win = find_window(label);
  if (!win) return answer_err(pending, "window " + label + " is closed");

  if (op == "create_window") return op_create_window(args, pending);
  if (op == "set_zoom") return set_zoom(win->view, args, pending);
  if (op == "open_dialog" || op == "save_dialog")
    return run_file_dialog(GTK_WINDOW(win->window), op == "save_dialog", args, pending, hooks_);
  if (op == "open_url") return open_url(opener_, args, pending);
  if (op == "open_folder") return open_folder(opener_, args, pending);
  answer_err(pending, "unknown shell operation " + op);
}

// Only the app's own page, in a window with a new label the capability covers.
void GtkShell::op_create_window(const json& args, const std::shared_ptr<PendingReply>& pending) {
  auto new_label = text_arg(args, "label");
  auto url = text_arg(args, "url");
  if (!new_label || !new_window_label_valid(*new_label)) return answer_err(pending, "invalid window label");
  // Windows are stored by label, and create_window would overwrite an entry with the same one, so
  // a taken label has to be refused here.
  if (find_window(*new_label)) return answer_err(pending, "a window labelled " + *new_label + " already exists");
  // A missing url becomes an empty page, which is also the value that stands for a refused
  // address, so one check covers both.
  std::string page = url ? own_page_url(*url) : std::string();
  if (page.empty()) return answer_err(pending, "a window may only show the app's own page");
  // Anything but an integer gives the fallback; an integer is clamped to 0..10000 before it is
  // narrowed to int. So 20000 gives 10000, -5 gives 0, and 640.5 gives the fallback.
  auto size = [&](const char* key, int fallback) {
    if (!args.contains(key) || !is_int(args[key])) return fallback;
    return static_cast<int>(std::clamp<int64_t>(args[key].get<int64_t>(), 0, 10000));
  };
  // The floors apply after the clamp: a width of 100 or -5 opens at 200, a missing one at 800. The
  // minimum sizes below have no such floor, and 0 there means no minimum.
  int width = std::max(size("width", 800), 200), height = std::max(size("height", 600), 150);
  create_window(*new_label, page, text_arg(args, "title").value_or(std::string(kWindowTitle)), width, height,
                size("minWidth", 0), size("minHeight", 0));
  answer_null(pending);
}

}  // namespace orvane::shell
