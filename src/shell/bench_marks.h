// Start-up marks for the benchmarks, on stderr when ORVANE_BENCH_MARKS is set:
// "orvane-mark NAME" when a step is reached and "orvane-mark-at first-paint MS"
// (epoch milliseconds) from the page. bench/startup_bench.cpp parses both.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/env_lookup.h"

namespace orvane::shell {

class BenchMarks {
 public:
  explicit BenchMarks(bool on) : on_(on) {}
  // On when ORVANE_BENCH_MARKS is set, whatever its value.
  static BenchMarks read(const EnvLookup& env);
  static BenchMarks from_environment();

  bool on() const { return on_; }
  // Prints "orvane-mark `what`"; callable from any thread.
  void mark(const char* what) const;
  // Lets the page of `content` report its first contentful paint.
  void add_paint_mark(WebKitUserContentManager* content) const;

 private:
  bool on_;
};

}  // namespace orvane::shell
