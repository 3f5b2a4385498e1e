/*
 * Exercises reminders from the database scan to the background thread, with a fake app standing in
 * for the desktop. The path under test is: find what is due, notify for each item, then record the
 * delivered ones in reminders_sent so that they are not shown again. The first tests take these
 * steps one at a time; the later ones run them together through run_reminder_cycle,
 * reminders_check and ReminderThread. They share the fixture's database, a clock fixed at kNow and
 * the FakeApp, whose hooks refuse a notification or lock the app halfway through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "app/reminder_thread.h"
#include "commands/reminders.h"
#include "core/str_cat.h"
#include "reminders_fixture.h"
#include "repo/reminders.h"

namespace orvane::testing_schedule {
namespace {

using repo::DueReminder;

constexpr int64_t kMinute = 60'000;
// 05/03/2025 12:00 in Asia/Ho_Chi_Minh (UTC+7), the zone the tests run in.
constexpr int64_t kNow = 1741150800000;

// Records every notification; refuses those whose body starts with a title in
// `refuse`, and runs `during` inside each notify (to lock the app meanwhile).
class FakeApp : public AppHandle {
 public:
  void emit_later(std::chrono::milliseconds delay, const std::string& event, const std::string& payload) override {
    later_.after(delay, [this, event, payload] { emit(event, payload, std::nullopt); });
  }
  struct Shown {
    std::string title, body;
  };
  // Holds delivered notifications only, in order. It has no lock, so a test with a running thread
  // must stop that thread before reading it.
  std::vector<Shown> shown;
  std::set<std::string> refuse;
  // Called before the refusal check, so it also runs for notifications that are then refused.
  std::function<void()> during;

  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  Status notify(const std::string& title, const std::string& body) override {
    if (during) during();
    // The first line of the body is the item's title; a body without a newline counts as the title
    // whole.
    std::string item = body.substr(0, body.find('\n'));
    if (refuse.contains(item)) return fail(AppError::other("no notification server"));
    shown.push_back({title, body});
    return {};
  }
  // Titles of the delivered notifications, in the order they were shown.
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.body.substr(0, s.body.find('\n')));
    return out;
  }

 private:
  // Last, so that it waits for its threads before the rest goes.
  LaterSender later_;
};

class RemindersTest : public ScheduleDb {
 protected:
  void SetUp() override {
    // The base opens the database and must come first, since add_project writes to it.
    ScheduleDb::SetUp();
    clock::set_fixed(kNow);
    // "p" has no due time, so it can own tasks without ever being a reminder itself.
    add_project("p", "Dự án chính");
  }
  // Runs the scan under the database mutex. A failed scan is reported as a test failure and then
  // reads as an empty list, so tests that expect an error call the repo function directly.
  std::vector<DueReminder> due() {
    return with_conn([](db::Connection& c) {
      auto r = repo::find_due_reminders(c);
      EXPECT_TRUE(r) << r.error().display();
      return r ? *r : std::vector<DueReminder>{};
    });
  }
  std::vector<std::string> due_titles() {
    std::vector<std::string> out;
    for (const auto& d : due()) out.push_back(d.title);
    return out;
  }
  int64_t sent() { return count("SELECT COUNT(*) FROM reminders_sent"); }
  // Writes the record by plain SQL, so that tests of the scan do not rely on mark_reminders_sent.
  void mark(const std::string& entity, const std::string& id, int64_t due_at) {
    exec("INSERT INTO reminders_sent (entity, entity_id, due_at, sent_at) VALUES (?1, ?2, ?3, 1)", entity, id, due_at);
  }
  FakeApp app;
};

// An item is due when its time is at most now plus the lead, with the limit itself included and no
// lower bound. With a lead of 30, the offsets -200000, 0, 1, 29 and 30 qualify and 31 does not. A
// stored text that is not one of the supported leads falls back to 60: "45" is a number but
// unsupported, and " 30" has a space, while "+30" and "-0" are read as 30 and 0.
TEST_F(RemindersTest, LeadTimeFromTheSetting) {
  const int offsets[] = {-200'000, 0, 1, 29, 30, 31, 59, 60, 61, 120, 121, 1440, 1441};
  for (int k : offsets)
    add_task(str_cat("t", std::to_string(k)), "p", std::to_string(k), {.due_at = kNow + k * kMinute});
  struct Case {
    std::optional<std::string> stored;  // none: no row
    int lead;
  } cases[] = {
      {std::nullopt, 60}, {"45", 60},     {"abc", 60}, {"", 60},  {" 30", 60},
      {"30 ", 60},        {"+30", 30},    {"0", 0},    {"-0", 0}, {"30", 30},
      {"120", 120},       {"1440", 1440}, {"-30", 60}, {"+", 60}, {"99999999999999999999", 60},
  };
  for (const auto& c : cases) {
    // Removes the previous case's row, so that the case without a stored value really runs with no
    // row.
    exec("DELETE FROM settings WHERE key = 'reminderLeadMinutes'");
    if (c.stored) set_setting("reminderLeadMinutes", c.stored);
    std::vector<std::string> want;
    for (int k : offsets)
      if (k <= c.lead) want.push_back(std::to_string(k));
    auto got = due_titles();
    // Both lists are sorted as text because this test is about which items are found, not their
    // order.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "stored " << c.stored.value_or("(none)");
  }
  set_setting("reminderLeadMinutes", std::nullopt);  // a null value
  // A null value also means a lead of 60: the eight offsets from -200000 up to 60 qualify.
  EXPECT_EQ(due().size(), 8u);
}

TEST_F(RemindersTest, WhatQualifies) {
  int64_t soon = kNow + 10 * kMinute;
  // These three projects have no due time, so they test only whether their tasks are held back.
  add_project("arch", "Archived", {.archived_at = 1});
  add_project("comp", "Completed", {.done_at = 1});
  add_project("del", "Deleted", {.deleted_at = 1});
  add_task("open", "p", "open task", {.due_at = soon});
  // Being 200 days late does not take an open task out of the scan.
  add_task("late", "p", "months overdue", {.due_at = kNow - 200LL * 24 * 60 * kMinute});
  add_task("done", "p", "done task", {.due_at = soon, .done_at = 1});
  add_task("gone", "p", "deleted task", {.due_at = soon, .deleted_at = 1});
  add_task("nodue", "p", "no due");
  // One minute beyond the 60-minute lead in force here.
  add_task("far", "p", "far task", {.due_at = kNow + 61 * kMinute});
  add_task("ta", "arch", "task of archived", {.due_at = soon});
  add_task("tc", "comp", "task of completed", {.due_at = soon});
  add_task("td", "del", "task of deleted", {.due_at = soon});
  add_project("pdue", "due project", {.due_at = soon});
  add_project("parch", "archived due project", {.due_at = soon, .archived_at = 1});
  add_project("pcomp", "completed due project", {.due_at = soon, .done_at = 1});
  add_project("pdel", "deleted due project", {.due_at = soon, .deleted_at = 1});
  // Enforcement is switched off just long enough to write a task whose project does not exist. The
  // scan must leave it out, as the count of three below shows.
  exec("PRAGMA foreign_keys = OFF");
  add_task("orphan", "no-such-project", "orphan task", {.due_at = soon});
  exec("PRAGMA foreign_keys = ON");

  auto got = due();
  ASSERT_EQ(got.size(), 3u);
  // Tasks first, then projects.
  std::set<std::string> tasks{got[0].id, got[1].id};
  EXPECT_EQ(tasks, (std::set<std::string>{"open", "late"}));
  EXPECT_EQ(got[0].entity, "task");
  EXPECT_EQ(got[2].entity, "project");
  EXPECT_EQ(got[2].id, "pdue");
  EXPECT_EQ(got[2].title, "due project");
  EXPECT_EQ(got[2].due_at, soon);
}

// A wrong-typed value fails the scan with the database error (as the task list
// does) instead of reminding of a mangled title or a due time cut short.
TEST_F(RemindersTest, WrongTypedValueFailsTheScan) {
  // Each case damages one column of one row, and the scan must return the error for that column,
  // not the remaining good row.
  struct Case {
    const char* setup;
    const char* error;
  } cases[] = {
      {"UPDATE tasks SET due_at = due_at + 0.5",
       "Lỗi cơ sở dữ liệu: Invalid column type Real at index: 3, name: due_at"},
      {"UPDATE tasks SET title = X'4142'", "Lỗi cơ sở dữ liệu: Invalid column type Blob at index: 2, name: title"},
      {"UPDATE projects SET due_at = due_at + 0.5 WHERE id = 'pdue'",
       "Lỗi cơ sở dữ liệu: Invalid column type Real at index: 3, name: due_at"},
      {"UPDATE projects SET name = X'4142' WHERE id = 'pdue'",
       "Lỗi cơ sở dữ liệu: Invalid column type Blob at index: 2, name: name"},
  };
  for (const auto& c : cases) {
    // Both rows are written afresh so that damage from the previous case cannot cause this one's
    // error.
    exec("DELETE FROM tasks");
    exec("DELETE FROM projects WHERE id = 'pdue'");
    add_task("open", "p", "open task", {.due_at = kNow + kMinute});
    add_project("pdue", "due project", {.due_at = kNow + kMinute});
    // Shows that both rows are found before the damage, so the failure afterwards comes from
    // `setup` alone.
    ASSERT_EQ(due().size(), 2u);
    // SQLite keeps a number with a fraction as Real even in an integer column, and does not turn a
    // blob into text, so the wrong types survive the UPDATE.
    exec(c.setup);
    auto r = with_conn([](db::Connection& conn) { return repo::find_due_reminders(conn); });
    EXPECT_EQ(r ? "found" : r.error().display(), c.error) << c.setup;
  }
}

// A record covers one combination of entity, id and due time. Changing the due time therefore arms
// the reminder again, while finishing and reopening the task does not.
TEST_F(RemindersTest, OneReminderPerDueTime) {
  int64_t soon = kNow + 5 * kMinute;
  add_task("t", "p", "task", {.due_at = soon});
  add_project("q", "project", {.due_at = soon});
  mark("task", "t", soon);
  mark("task", "q", soon);  // a task row does not cover the project of the same id
  EXPECT_EQ(due_titles(), (std::vector<std::string>{"project"}));

  // Six minutes ahead is still within the lead, and no record exists for that time.
  exec("UPDATE tasks SET due_at = ?1 WHERE id = 't'", soon + kMinute);  // re-armed
  EXPECT_EQ(due_titles(), (std::vector<std::string>{"task", "project"}));
  // The old record was never removed, so returning to the first due time stays silent.
  exec("UPDATE tasks SET due_at = ?1 WHERE id = 't'", soon);  // back to a reminded time
  EXPECT_EQ(due_titles(), (std::vector<std::string>{"project"}));
  exec("UPDATE tasks SET done_at = 1 WHERE id = 't'");
  exec("UPDATE tasks SET done_at = NULL WHERE id = 't'");  // reopened, same due time
  EXPECT_EQ(due_titles(), (std::vector<std::string>{"project"}));
}

TEST_F(RemindersTest, NotificationTexts) {
  // The times probe the edges of the format. 59,999 ms after 14:30 still prints 14:30 and 1 ms
  // before it prints 14:29, so seconds are cut off, not rounded. 253402272000000 is 16:00 UTC on
  // the last day of 9999, hence 23:00 local; eight hours later the year is 10000 and the deadline
  // text is empty.
  std::vector<DueReminder> items{
      {"task", "t", "Viết test", 1741159800000},
      {"project", "p", "Orvane", 1741159800000 + 59'999},
      {"other", "x", "Lạ", kNow},
      {"task", "y", "Out of range", std::numeric_limits<int64_t>::max()},
      {"task", "z", "Last second", 1741159800000 - 1},
      {"task", "w", "Year 10000", 253402300800000},
      {"task", "v", "Year 9999", 253402272000000},
  };
  auto shown = commands::notify_due_reminders(app, items);
  EXPECT_EQ(shown.size(), items.size());
  ASSERT_EQ(app.shown.size(), items.size());
  EXPECT_EQ(app.shown[0].title, "Orvane · việc sắp đến hạn");
  EXPECT_EQ(app.shown[0].body, "Viết test\nDeadline: 05/03/2025 14:30");
  EXPECT_EQ(app.shown[1].title, "Orvane · dự án sắp đến hạn");
  EXPECT_EQ(app.shown[1].body, "Orvane\nDeadline: 05/03/2025 14:30");
  // Any entity other than "task" gets the project wording, here the unknown "other".
  EXPECT_EQ(app.shown[2].title, "Orvane · dự án sắp đến hạn");
  EXPECT_EQ(app.shown[2].body, "Lạ\nDeadline: 05/03/2025 12:00");
  // A time that cannot be formatted leaves the deadline blank, but the notification is still sent
  // and counted as shown.
  EXPECT_EQ(app.shown[3].body, "Out of range\nDeadline: ");
  EXPECT_EQ(app.shown[4].body, "Last second\nDeadline: 05/03/2025 14:29");
  EXPECT_EQ(app.shown[5].body, "Year 10000\nDeadline: ");
  EXPECT_EQ(app.shown[6].body, "Year 9999\nDeadline: 31/12/9999 23:00");

  app.shown.clear();
  EXPECT_TRUE(commands::notify_due_reminders(app, {}).empty());
  EXPECT_TRUE(app.shown.empty());
}

TEST_F(RemindersTest, RefusedNotificationIsWarnedAndLeftOut) {
  app.refuse = {"b"};
  std::vector<DueReminder> items{{"task", "1", "a", kNow}, {"task", "2", "b", kNow}, {"project", "3", "c", kNow}};
  ::testing::internal::CaptureStderr();
  // The result lists only what was delivered, in input order. A refusal does not stop the items
  // after it.
  auto shown = commands::notify_due_reminders(app, items);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Không gửi được thông báo nhắc nhở: no notification server\n");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, "1");
  EXPECT_EQ(shown[1].id, "3");
}

TEST_F(RemindersTest, MarkSentKeepsTheFirstTimeAndFailsWhole) {
  with_conn([](db::Connection& c) {
    // An empty batch succeeds.
    EXPECT_TRUE(repo::mark_reminders_sent(c, {}));
    // The same id and due time under two entities makes two separate records.
    EXPECT_TRUE(repo::mark_reminders_sent(c, {{"task", "a", "A", 5}, {"project", "a", "A", 5}}));
    return 0;
  });
  EXPECT_EQ(sent(), 2);
  // The clock moves on one second, so a rewritten record would show kNow + 1000. The second call
  // must leave sent_at at kNow.
  clock::set_fixed(kNow + 1000);
  with_conn([](db::Connection& c) { return repo::mark_reminders_sent(c, {{"task", "a", "A", 5}}); });
  EXPECT_EQ(count("SELECT sent_at FROM reminders_sent WHERE entity = 'task'"), kNow);

  exec(
      "CREATE TRIGGER refuse_b BEFORE INSERT ON reminders_sent WHEN NEW.entity_id = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  with_conn([](db::Connection& c) {
    // "c" comes before the refused "b" in the batch, so a partial write would leave it behind and
    // raise the count to 3.
    auto st = repo::mark_reminders_sent(c, {{"task", "c", "C", 1}, {"task", "b", "B", 1}});
    EXPECT_FALSE(st);
    if (!st) {
      EXPECT_EQ(st.error().display(), "Lỗi cơ sở dữ liệu: refused");
    }
    return 0;
  });
  EXPECT_EQ(sent(), 2);  // "c" rolled back with "b"
}

TEST_F(RemindersTest, ConfigureReminders) {
  with_conn([](db::Connection& c) { return repo::configure_reminders(c, true, 1440); });
  EXPECT_EQ(setting("remindersEnabled"), "1");
  EXPECT_EQ(setting("reminderLeadMinutes"), "1440");
  // Leads outside 0, 30, 60, 120 and 1440 are refused before anything is written: the call also
  // passes false, yet the switch must still read "1" afterwards.
  for (int64_t lead : {15, -30, 1441, 45}) {
    with_conn([&](db::Connection& c) {
      auto st = repo::configure_reminders(c, false, lead);
      EXPECT_FALSE(st);
      if (!st) {
        EXPECT_EQ(st.error().display(), "Dữ liệu không hợp lệ: Thời gian nhắc trước không thuộc danh sách được hỗ trợ");
      }
      return 0;
    });
  }
  EXPECT_EQ(setting("remindersEnabled"), "1");
  EXPECT_EQ(setting("reminderLeadMinutes"), "1440");
  for (int64_t lead : {0, 30, 60, 120}) {
    with_conn([&](db::Connection& c) { return repo::configure_reminders(c, false, lead); });
    EXPECT_EQ(setting("remindersEnabled"), "0");
    EXPECT_EQ(setting("reminderLeadMinutes"), std::to_string(lead));
  }

  // The switch is written even when the lead's write fails.
  exec(
      "CREATE TRIGGER refuse_lead BEFORE UPDATE ON settings WHEN NEW.key = 'reminderLeadMinutes' "
      "BEGIN SELECT RAISE(ABORT, 'lead refused'); END");
  with_conn([](db::Connection& c) {
    // Before this call the loop has left the switch at "0" and the lead at "120". The switch
    // becomes "1" although the call fails, and the lead keeps its old value.
    auto st = repo::configure_reminders(c, true, 30);
    EXPECT_FALSE(st);
    if (!st) {
      EXPECT_EQ(st.error().kind(), AppError::Kind::Db);
    }
    return 0;
  });
  EXPECT_EQ(setting("remindersEnabled"), "1");
  EXPECT_EQ(setting("reminderLeadMinutes"), "120");
}

// ---------------------------------------------------------------- the thread's cycle

class ReminderCycleTest : public RemindersTest {
 protected:
  // Starts with reminders on and two open tasks, one due now and one in 30 minutes, both inside
  // the 60-minute lead. A plain cycle therefore shows two notifications.
  void SetUp() override {
    RemindersTest::SetUp();
    set_setting("remindersEnabled", "1");
    add_task("t1", "p", "first", {.due_at = kNow});
    add_task("t2", "p", "second", {.due_at = kNow + 30 * kMinute});
  }
  // Runs one cycle and returns what it wrote to stderr. The cycle hands back no result, so its
  // warnings are visible only there; an empty string means it was silent.
  std::string cycle() {
    ::testing::internal::CaptureStderr();
    commands::run_reminder_cycle(state(), app);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(ReminderCycleTest, OnlyTheExactTextOneSwitchesItOn) {
  struct Case {
    std::optional<std::string> value;
    bool row;
    bool on;
  } cases[] = {{"1", true, true},  {"true", true, false}, {" 1", true, false},         {"01", true, false},
               {"0", true, false}, {"", true, false},     {std::nullopt, true, false}, {std::nullopt, false, false}};
  for (const auto& c : cases) {
    // The first case records both tasks. Without this, the cases that are off would find its two
    // rows and could also stay quiet for the wrong reason.
    exec("DELETE FROM reminders_sent");
    exec("DELETE FROM settings WHERE key = 'remindersEnabled'");
    if (c.row) set_setting("remindersEnabled", c.value);
    app.shown.clear();
    EXPECT_EQ(cycle(), "");
    EXPECT_EQ(app.shown.size(), c.on ? 2u : 0u) << c.value.value_or("(null)") << " row " << c.row;
    EXPECT_EQ(sent(), c.on ? 2 : 0);
  }
}

TEST_F(ReminderCycleTest, ShowsOnceThenRecorded) {
  EXPECT_EQ(cycle(), "");
  EXPECT_EQ(app.items(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(sent(), 2);
  // The second cycle finds both due times recorded, so the list of shown notifications does not
  // grow.
  EXPECT_EQ(cycle(), "");
  EXPECT_EQ(app.shown.size(), 2u);
}

TEST_F(ReminderCycleTest, LockedSkipsSilently) {
  state().unlocked.store(false);
  // A locked app is an ordinary state for the cycle, so it writes no warning.
  EXPECT_EQ(cycle(), "");
  EXPECT_TRUE(app.shown.empty());
  EXPECT_EQ(sent(), 0);
}

TEST_F(ReminderCycleTest, LockedWhileNotifyingRecordsNothing) {
  // The lock falls during the first notification. The second is still shown, because the list was
  // read beforehand, but recording needs the database again and is refused.
  app.during = [&] { state().unlocked.store(false); };
  EXPECT_EQ(cycle(), "Không mở được DB để ghi nhận nhắc nhở: Ứng dụng đang bị khóa\n");
  EXPECT_EQ(app.shown.size(), 2u);
  EXPECT_EQ(sent(), 0);

  app.during = nullptr;
  state().unlocked.store(true);
  app.shown.clear();
  EXPECT_EQ(cycle(), "");
  // Nothing was recorded, so both come up again after unlocking: an interrupted cycle repeats
  // reminders instead of losing them.
  EXPECT_EQ(app.items(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(sent(), 2);
}

// Another thread must get the database while a notification is on screen.
TEST_F(ReminderCycleTest, MutexIsFreeWhileNotifying) {
  std::vector<std::thread> probes;
  std::vector<bool> free_during;
  app.during = [&] {
    // Shared with the probe thread, which may still be waiting for the mutex after this callback
    // has returned and its locals are gone.
    auto got = std::make_shared<std::atomic<bool>>(false);
    probes.emplace_back([this, got] {
      auto guard = lock_db(state());
      got->store(bool(guard));
    });
    // Waits up to 12000 × 5 ms, one minute. If the caller held the mutex during notify, the probe
    // could not finish and this would record false instead of waiting forever.
    for (int i = 0; i < 12000 && !got->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    free_during.push_back(got->load());
  };
  EXPECT_EQ(cycle(), "");
  auto n = commands::reminders_check(state(), app);  // nothing left: no notification
  EXPECT_EQ(n.value_or(-1), 0);
  exec("DELETE FROM reminders_sent");
  n = commands::reminders_check(state(), app);
  EXPECT_EQ(n.value_or(-1), 2);
  // The threads must be joined before the vector is destroyed, as destroying a joinable
  // std::thread ends the program.
  for (auto& t : probes) t.join();
  // Four probes ran: two from the cycle and two from the last check. The check between them had
  // nothing to show.
  EXPECT_EQ(free_during, (std::vector<bool>{true, true, true, true}));
}

TEST_F(ReminderCycleTest, RefusedNotificationIsRetriedNextCycle) {
  app.refuse = {"first"};
  EXPECT_EQ(cycle(), "Không gửi được thông báo nhắc nhở: no notification server\n");
  EXPECT_EQ(app.items(), (std::vector<std::string>{"second"}));
  // Only the delivered "second" is recorded, which leaves "first" due for the next cycle.
  EXPECT_EQ(sent(), 1);

  app.refuse.clear();
  EXPECT_EQ(cycle(), "");
  // `shown` was not cleared, so the retried "first" follows "second" and "second" is not repeated.
  EXPECT_EQ(app.items(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(sent(), 2);
}

TEST_F(ReminderCycleTest, DatabaseFailuresAreWarned) {
  // Lets the scan and the notifications succeed and makes only the recording fail, so both are
  // shown before the warning appears.
  exec("CREATE TRIGGER refuse_all BEFORE INSERT ON reminders_sent BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  EXPECT_EQ(cycle(), "Không ghi nhận được nhắc nhở đã gửi: Lỗi cơ sở dữ liệu: disk says no\n");
  EXPECT_EQ(app.shown.size(), 2u);

  // The scan reads this table too, so without it the cycle fails before any notification.
  exec("DROP TABLE reminders_sent");
  app.shown.clear();
  std::string err = cycle();
  EXPECT_TRUE(err.starts_with("Không quét được nhắc nhở: Lỗi cơ sở dữ liệu: ")) << err;
  EXPECT_TRUE(app.shown.empty());
}

TEST_F(ReminderCycleTest, PoisonedMutexSkipsSilently) {
  state().db.poison();
  // The cycle treats a poisoned mutex as quietly as a locked app; reminders_check returns an error
  // for the same state, as CheckRefusals shows.
  EXPECT_EQ(cycle(), "");
  EXPECT_TRUE(app.shown.empty());
}

// ---------------------------------------------------------------- reminders_check

TEST_F(ReminderCycleTest, CheckRunsWhateverTheSwitch) {
  set_setting("remindersEnabled", "0");
  app.refuse = {"second"};
  add_project("q", "third", {.due_at = kNow});
  ::testing::internal::CaptureStderr();
  auto n = commands::reminders_check(state(), app);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(n) << n.error().display();
  // Three items are due and "second" is refused, so the result counts the delivered ones, not the
  // ones found.
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(sent(), 2);
  EXPECT_EQ(app.items(), (std::vector<std::string>{"first", "third"}));

  app.refuse.clear();
  app.shown.clear();
  n = commands::reminders_check(state(), app);
  // Only the item refused earlier was left without a record.
  EXPECT_EQ(n.value_or(-1), 1);
  n = commands::reminders_check(state(), app);  // nothing due any more
  EXPECT_EQ(n.value_or(-1), 0);
  EXPECT_EQ(app.items(), (std::vector<std::string>{"second"}));
}

TEST_F(ReminderCycleTest, CheckRefusals) {
  state().unlocked.store(false);
  auto n = commands::reminders_check(state(), app);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().display(), "Ứng dụng đang bị khóa");
  EXPECT_TRUE(app.shown.empty());

  state().unlocked.store(true);
  app.during = [&] { state().unlocked.store(false); };
  // Both notifications go out before the lock is noticed. The caller then gets the lock error
  // instead of a count, and nothing is recorded.
  n = commands::reminders_check(state(), app);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().display(), "Ứng dụng đang bị khóa");
  EXPECT_EQ(app.shown.size(), 2u);
  EXPECT_EQ(sent(), 0);

  // Unlocked again first, so that the poisoned mutex is what the next call reports and not the
  // lock.
  state().unlocked.store(true);
  app.during = nullptr;
  state().db.poison();
  n = commands::reminders_check(state(), app);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().display(), "Kết nối DB đang bị lỗi (mutex poisoned)");
}

// ---------------------------------------------------------------- the thread

TEST_F(ReminderCycleTest, ThreadRunsCyclesAndStopsOnRequest) {
  app::ReminderThread thread;
  thread.start(state(), app, std::chrono::milliseconds(5));
  EXPECT_TRUE(thread.running());
  // Polls the record table, whose access goes through the database mutex, for up to a minute.
  // `app.shown` is read only after stop(), since the thread appends to it without a lock.
  for (int i = 0; i < 12000 && sent() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  thread.stop();
  EXPECT_FALSE(thread.running());
  EXPECT_EQ(sent(), 2);
  EXPECT_EQ(app.shown.size(), 2u);  // later cycles found nothing new

  // A stop cuts the minute's sleep short: no cycle has run when it returns.
  exec("DELETE FROM reminders_sent");
  // With the records deleted both tasks are due again, so a cycle would show two notifications; an
  // empty list proves that none ran.
  app.shown.clear();
  app::ReminderThread idle;
  idle.start(state(), app);
  idle.stop();
  EXPECT_TRUE(app.shown.empty());
  EXPECT_EQ(sent(), 0);
}

}  // namespace
}  // namespace orvane::testing_schedule
