// What the per-area command files use: the argument rules, the wrapper
// (decode in order, call the body, answer once) and the body helpers.
//
// A wrapper: `c.run(body, text("id"), boolean("done"))` decodes the keys in
// that order; the first that fails answers "invalid args `key` for command
// `name`: <reason>" and the body is not called. Otherwise the body runs with
// (AppState&, values...) -- or (AppState&, AppHandle&, values...) for
// `run_app` -- and its Result is encoded, or its AppError's display text is
// the rejection.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/args.h"
#include "commands/encode.h"
#include "commands/responder.h"
#include "core/app_handle.h"
#include "core/errno_error.h"
#include "core/error.h"
#include "db/app_state.h"
#include "db/user_words.h"

namespace orvane::commands {

// ------------------------------------------------------------ argument rules
// Each names a key and how its value is read: text("id"), boolean("done"), ...

struct text {
  std::string_view key;
  using type = std::string;
  Decoded<type> read(const Args& a) const { return a.text(key); }
};
struct integer {
  std::string_view key;
  using type = int64_t;
  Decoded<type> read(const Args& a) const { return a.integer(key); }
};
struct boolean {
  std::string_view key;
  using type = bool;
  Decoded<type> read(const Args& a) const { return a.boolean(key); }
};
struct opt_integer {
  std::string_view key;
  using type = std::optional<int64_t>;
  Decoded<type> read(const Args& a) const { return a.opt_integer(key); }
};
struct text_list {
  std::string_view key;
  using type = std::vector<std::string>;
  Decoded<type> read(const Args& a) const { return a.text_list(key); }
};
template <class T>
struct record {
  std::string_view key;
  using type = T;
  Decoded<type> read(const Args& a) const { return a.template record<T>(key); }
};
template <class T>
struct opt_record {
  std::string_view key;
  using type = std::optional<T>;
  Decoded<type> read(const Args& a) const { return a.template opt_record<T>(key); }
};

// ------------------------------------------------------------------ the call

class Call {
 public:
  Call(AppState& state, AppHandle& app, std::string_view name, const Args& args, const Responder& responder)
      : state_(state), app_(app), name_(name), args_(args), responder_(responder) {}

  template <class F, class... R>
  void run(F&& body, R... rules) {
    std::tuple<std::optional<typename R::type>...> values;
    if (!decode_all(values, std::index_sequence_for<R...>{}, rules...)) return;
    std::apply([&](auto&... v) { answer(body(state_, std::move(*v)...)); }, values);
  }

  template <class F, class... R>
  void run_app(F&& body, R... rules) {
    std::tuple<std::optional<typename R::type>...> values;
    if (!decode_all(values, std::index_sequence_for<R...>{}, rules...)) return;
    std::apply([&](auto&... v) { answer(body(state_, app_, std::move(*v)...)); }, values);
  }

  AppState& state() { return state_; }
  void resolve(std::string json) { responder_.resolve(std::move(json)); }

  template <class T>
  void answer(const Result<T>& r) {
    if (!r) return responder_.reject(without_library_text(r.error()).display());
    if constexpr (std::is_void_v<T>) {
      responder_.resolve("null");
    } else {
      responder_.resolve(encode(*r));
    }
  }

 private:
  template <class Tuple, std::size_t... I, class... R>
  bool decode_all(Tuple& values, std::index_sequence<I...>, const R&... rules) {
    return (decode_one(std::get<I>(values), rules) && ...);
  }

  template <class Slot, class Rule>
  bool decode_one(Slot& slot, const Rule& rule) {
    auto r = rule.read(args_);
    if (!r) {
      responder_.reject("invalid args `" + std::string(rule.key) + "` for command `" + std::string(name_) +
                        "`: " + r.error());
      return false;
    }
    slot.emplace(std::move(*r));
    return true;
  }

  AppState& state_;
  AppHandle& app_;
  std::string_view name_;
  const Args& args_;
  const Responder& responder_;
};

// One entry of the command table.
using Wrapper = void (*)(Call&);
struct Command {
  std::string_view name;
  Wrapper wrapper;
};

// ---------------------------------------------------------------- body help

// The check-lock-call pattern: the locked refusal before anything else, then
// the database mutex held around `work(connection)` and released on every
// path; the flag is read again under the mutex (lock_db_unlocked).
template <class F>
auto with_db(AppState& state, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  auto guard = lock_db_unlocked(state);
  if (!guard) return fail(guard.error());
  return work(**guard);
}

// `work(connection)` inside one write transaction (BEGIN IMMEDIATE), committed
// when it succeeds: what it checks (the row, its project, the points before
// the change) is read under the write lock, so its answer is true of the data
// the write lands on even when another window committed while this one waited.
template <class F>
auto in_write(db::Connection& c, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  return db::with_transaction(c, [&](db::Transaction& tx) { return work(tx.conn()); });
}

// The path of every write command: with_db around in_write.
template <class F>
auto with_write(AppState& state, F&& work) -> decltype(work(std::declval<db::Connection&>())) {
  return with_db(state, [&](db::Connection& c) { return in_write(c, work); });
}

// The commands of each area, in the order of the command list.
std::vector<Command> app_commands();      // settings, lock, sync, error log
std::vector<Command> project_commands();  // categories and projects
std::vector<Command> task_commands();
std::vector<Command> note_commands();
std::vector<Command> trash_commands();
std::vector<Command> reward_commands();    // rank, seasons, goals, achievements
std::vector<Command> calendar_commands();  // calendar and reminders
std::vector<Command> data_commands();      // exports, imports, backups

}  // namespace orvane::commands
