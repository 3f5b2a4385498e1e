// The cost of the command table on a cheap command: settings_get_all and
// sync_status through invoke_handler (parse the argument object, decode, body
// with lock check and mutex, encode) against the direct repository call.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "db/app_state.h"
#include "db/open.h"
#include "repo/meta.h"

#include "bench_common.h"

namespace {

using namespace orvane;
namespace fs = std::filesystem;

template <class F>
double micros_per_call(int n, F&& f) {
  for (int i = 0; i < n / 10; ++i) f();  // warm up
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / n;
}

}  // namespace

int main() {
  auto [dir, conn] = bench::open_fresh_database();
  // About as many settings as the page keeps.
  for (int i = 0; i < 40; ++i)
    (void)repo::set_setting(conn, "settingKey" + std::to_string(i), "value number " + std::to_string(i));
  AppState state(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(conn), true);
  bench::QuietApp app;
  std::size_t sink = 0;
  commands::Responder responder{[&](std::string j) { sink += j.size(); }, [&](std::string t) { sink += t.size(); }};

  const int n = 20000;
  struct Row {
    const char* name;
    double via_table;
    double direct;
  };
  Row rows[] = {
      {"settings_get_all",
       micros_per_call(n, [&] { commands::invoke_handler(state, app, "settings_get_all", "{}", responder); }),
       micros_per_call(n,
                       [&] {
                         auto g = lock_db(state);
                         auto m = repo::list_settings(**g);
                         sink += m->size();
                       })},
      {"sync_status", micros_per_call(n, [&] { commands::invoke_handler(state, app, "sync_status", "{}", responder); }),
       micros_per_call(n,
                       [&] {
                         auto g = lock_db(state);
                         auto s = repo::read_sync_status(**g);
                         sink += s->device_id.size();
                       })},
  };
  std::printf("%-18s %14s %14s %8s\n", "command", "table us/call", "direct us/call", "ratio");
  for (const auto& r : rows)
    std::printf("%-18s %14.2f %14.2f %8.2f\n", r.name, r.via_table, r.direct, r.via_table / r.direct);
  std::printf("(%zu bytes answered)\n", sink);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
