// The cost of the command table on a cheap command: settings_get_all and
// sync_status through invoke_handler (parse the argument object, decode, body
// with lock check and mutex, encode) against the direct repository call, the
// two timed in turn, block by block.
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

// µs per call of `ours` and of `direct`: blocks of `block` calls of each in turn, after a warm-up of
// one block of each; the median block of each.
template <class A, class B>
bench::InTurn micros_per_call(int blocks, int block, A&& ours, B&& direct) {
  auto many = [block](auto& f) {
    return [&f, block] {
      for (int i = 0; i < block; ++i) f();
    };
  };
  auto t = bench::in_turn_ms(blocks, many(ours), many(direct));
  return {t.ours * 1000 / block, t.floor * 1000 / block};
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

  // 20,000 calls of each, in 40 blocks.
  const int blocks = 40, block = 500;
  struct Row {
    const char* name;
    bench::InTurn us;
  };
  Row rows[] = {
      {"settings_get_all",
       micros_per_call(
           blocks, block, [&] { commands::invoke_handler(state, app, "settings_get_all", "{}", responder); },
           [&] {
             auto g = lock_db(state);
             auto m = repo::list_settings(**g);
             sink += m->size();
           })},
      {"sync_status", micros_per_call(
                          blocks, block, [&] { commands::invoke_handler(state, app, "sync_status", "{}", responder); },
                          [&] {
                            auto g = lock_db(state);
                            auto s = repo::read_sync_status(**g);
                            sink += s->device_id.size();
                          })},
  };
  std::printf("%-18s %14s %14s %8s\n", "command", "table us/call", "direct us/call", "ratio");
  for (const auto& r : rows)
    std::printf("%-18s %14.2f %14.2f %8.2f\n", r.name, r.us.ours, r.us.floor, r.us.ours / r.us.floor);
  std::printf("(%zu bytes answered)\n", sink);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
