// The road from the page's "invoke" messages to the command table: each request
// becomes a job on the worker pool (held until the setup hook has succeeded),
// and its answer is carried back to the main loop. Events go the other way.
#include <cstdio>
#include <exception>

#include "commands/dispatch.h"
#include "shell/gtk_shell.h"
#include "shell/main_loop.h"

namespace orvane::shell {

void GtkShell::handle_invoke(const std::string&, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto parsed = read_request(value);
  if (!parsed) return PendingReply::send(pending, err_reply("invalid invoke request"));
  // Arguments that are not an object go on as a raw payload, refused at the
  // first key a command reads, as orvane-invoke does.
  auto request = commands::to_request(std::move(*parsed));
  if (!request) return PendingReply::send(pending, err_reply(request.error()));
  if (!first_invoke_seen_.exchange(true)) marks_.mark("first-invoke");
  auto* job = new Job{this, std::move(*request), pending};
  main_loop_only();
  // Until the setup hook has succeeded the command waits, in its order.
  if (!ready_) return held_.push_back(job);
  g_thread_pool_push(pool_, job, nullptr);
}

void GtkShell::run_command(Job& job, const std::shared_ptr<PendingReply>& pending) {
  auto state = this->state();
  if (!state) return PendingReply::send(pending, err_reply("application state is not ready"));
  const std::string& cmd = job.request.cmd;
  commands::Responder responder{
      [pending](std::string json) { PendingReply::send(pending, ok_reply(json.empty() ? "null" : json)); },
      [pending](std::string text) { PendingReply::send(pending, err_reply(text)); }};
  try {
    bool found = commands::invoke_request(*state, *this, job.request, responder);
    if (!found) return PendingReply::send(pending, err_reply(commands::unknown_command_text(cmd)));
    if (!pending->answered.load()) PendingReply::send(pending, err_reply("command " + cmd + " sent no answer"));
  } catch (const std::exception& e) {
    PendingReply::send(pending, err_reply(std::string("command failed: ") + e.what()));
  } catch (...) {
    PendingReply::send(pending, err_reply("command failed"));
  }
}

void GtkShell::run_job(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  std::shared_ptr<PendingReply> pending = std::move(job->reply);
  GtkShell* shell = job->shell;
  shell->run_command(*job, pending);
  if (!shell->first_answer_seen_.exchange(true)) shell->marks_.mark("first-answer");
  job.reset();
  // The reply's WebKit objects are released on the main loop, never here.
  on_main([pending = std::move(pending)] {});
}

void GtkShell::emit(const std::string& event, const std::string& payload_json,
                    const std::optional<std::string>& target) {
  std::string payload = payload_json.empty() ? "null" : payload_json;
  if (!nlohmann::json::accept(payload)) {
    std::fprintf(stderr, "Cảnh báo: sự kiện %s có dữ liệu không phải JSON\n", event.c_str());
    payload = "null";
  }
  std::string script =
      "window.__orvaneEvent&&window.__orvaneEvent(" + json_text(nlohmann::ordered_json(event)) + "," + payload + ")";
  on_main([this, script = std::move(script), target] {
    main_loop_only();
    for (auto& [label, win] : windows_) {
      if (target && label != *target) continue;
      webkit_web_view_evaluate_javascript(win->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void GtkShell::emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload_json) {
  // A timeout of the main loop fires only while the loop runs, on the thread
  // that destroys the shell, so it can never reach a shell being torn down.
  on_main([this, alive = alive_, delay, event, payload_json] {
    main_loop_only();
    if (!*alive) return;
    auto* fire = new std::function<void()>([this, alive, event, payload_json] {
      if (*alive) emit(event, payload_json, std::nullopt);
    });
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        fire, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  });
}

}  // namespace orvane::shell
