/*
 * Prints start-up marks to stderr, from native code through mark and from the page through an
 * injected script that posts to a message handler. The switch is fixed at construction; when it is
 * off, nothing is printed and no handler or script is added.
 */
#include "shell/bench_marks.h"

#include <cstdio>
#include <cstdlib>

namespace orvane::shell {

BenchMarks BenchMarks::read(const EnvLookup& env) { return BenchMarks(env("ORVANE_BENCH_MARKS") != nullptr); }

BenchMarks BenchMarks::from_environment() {
  return read([](const char* name) { return std::getenv(name); });
}

void BenchMarks::mark(const char* what) const {
  if (!on_) return;
  std::fprintf(stderr, "orvane-mark %s\n", what);
  std::fflush(stderr);
}

void BenchMarks::add_paint_mark(WebKitUserContentManager* content) const {
  if (!on_) return;
  // The name "benchMark" must agree in three places: here, in the signal detail and in the
  // script's messageHandlers.
  webkit_user_content_manager_register_script_message_handler(content, "benchMark");
  g_signal_connect(content, "script-message-received::benchMark",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
                     std::fprintf(stderr, "orvane-mark-at first-paint %s\n", text);
                     std::fflush(stderr);
                     g_free(text);
                   }),
                   nullptr);
  // timeOrigin + startTime turns a time since page start into epoch milliseconds: 1000000 + 250
  // gives 1000250. `buffered` also delivers a paint that came before the observer.
  WebKitUserScript* script = webkit_user_script_new(
      "new PerformanceObserver((list) => { for (const e of list.getEntries()) if (e.name === "
      "'first-contentful-paint') window.webkit.messageHandlers.benchMark.postMessage(String(performance.timeOrigin "
      "+ e.startTime)); }).observe({ type: 'paint', buffered: true });",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace orvane::shell
