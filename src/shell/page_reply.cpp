/*
 * Reads a request from a JavaScript string and hands the JSON answer back to WebKit on the main
 * loop.
 */
#include "shell/page_reply.h"

#include "shell/main_loop.h"

namespace orvane::shell {

std::string json_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
// The result is inserted as it stands, so it must already be valid JSON: [1,2] becomes
// {"ok":[1,2]}.
std::string ok_reply(const std::string& result_json) { return "{\"ok\":" + result_json + "}"; }
std::string err_reply(const std::string& text) { return json_text(nlohmann::ordered_json{{"err", text}}); }

std::expected<commands::ParsedJson, std::string> read_request(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::unexpected(std::string("not a text"));
  char* text = jsc_value_to_string(value);
  auto parsed = commands::read_request_json(text);
  g_free(text);
  return parsed;
}

void PendingReply::send(const std::shared_ptr<PendingReply>& self, std::string text) {
  // exchange returns the old value, so of two racing threads just one sees false and goes on.
  if (self->answered.exchange(true)) return;
  // The captured self keeps the reply and its context alive until the main loop runs this.
  on_main([self, text = std::move(text)] {
    JSCValue* value = jsc_value_new_string(self->context, text.c_str());
    webkit_script_message_reply_return_value(self->reply, value);
    g_object_unref(value);
  });
}

}  // namespace orvane::shell
