// The page's messages with reply, both roads ("invoke" and "shell"): reading
// the request text and answering it. Every reply is a JSON text {"ok": <json>}
// or {"err": "<text>"}.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/request.h"

namespace orvane::shell {

// Compact JSON; invalid UTF-8 is replaced rather than thrown on.
std::string json_text(const nlohmann::ordered_json& j);
std::string ok_reply(const std::string& result_json);
std::string err_reply(const std::string& text);

// The page's request text, read with the command table's reader (bounded
// nesting, repeated keys noticed); unexpected when it is not JSON.
std::expected<commands::ParsedJson, std::string> read_request(JSCValue* value);

// A reply that the page is waiting for; answered once, on the main loop.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // Callable from any thread; the first answer wins.
  static void send(const std::shared_ptr<PendingReply>& self, std::string text);
};

}  // namespace orvane::shell
