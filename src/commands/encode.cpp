// The writers of the result records: compact JSON appended straight to one
// string, keys in the records' field order. No JSON tree is built, so a list
// of records costs one growing buffer instead of a node per value. Text is
// escaped exactly as nlohmann's dump(-1, ' ', false, replace) does, so the
// page sees the same bytes it always did.
#include "commands/encode.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "repo/records.h"

namespace orvane::commands {

namespace {

// Björn Hoehrmann's UTF-8 decoder, the same table nlohmann's serializer uses,
// so overlongs, surrogates and bytes past U+10FFFF are refused alike.
constexpr uint8_t kAccept = 0;
// Any state other than these two means that the sequence read so far is valid but incomplete and
// needs another byte.
constexpr uint8_t kReject = 1;
// Two tables in one array. Entries 0 to 255 map a byte to its character class; from 256 on come
// the transitions, 16 entries per state, looked up as 256 + state * 16 + class. The size 400 is
// 256 plus 9 rows of 16, so a state must stay within 0 to 8. The values depend on one another, so
// no entry can be changed alone.
constexpr std::array<uint8_t, 400> kUtf8d = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 00..1F
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 20..3F
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 40..5F
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,  // 60..7F
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
    9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,   9,  // 80..9F
    7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,
    7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,   7,  // A0..BF
    8,   8,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,
    2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,   2,    // C0..DF
    0xA, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x4, 0x3, 0x3,  // E0..EF
    0xB, 0x6, 0x6, 0x6, 0x5, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8, 0x8,  // F0..FF
    0x0, 0x1, 0x2, 0x3, 0x5, 0x8, 0x7, 0x1, 0x1, 0x1, 0x4, 0x6, 0x1, 0x1, 0x1, 0x1,  // s0..s0
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,
    1,   0,   1,   1,   1,   1,   1,   0,   1,   0,   1,   1,   1,   1,   1,   1,  // s1..s2
    1,   2,   1,   1,   1,   1,   1,   2,   1,   2,   1,   1,   1,   1,   1,   1,
    1,   1,   1,   1,   1,   1,   1,   2,   1,   1,   1,   1,   1,   1,   1,   1,  // s3..s4
    1,   2,   1,   1,   1,   1,   1,   1,   1,   2,   1,   1,   1,   1,   1,   1,
    1,   1,   1,   1,   1,   1,   1,   3,   1,   3,   1,   1,   1,   1,   1,   1,  // s5..s6
    1,   3,   1,   1,   1,   1,   1,   3,   1,   3,   1,   1,   1,   1,   1,   1,
    1,   3,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,  // s7..s8
};

// U+FFFD as its three raw UTF-8 bytes. It goes into the output unescaped, like every other
// non-ASCII character here.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Which ASCII bytes leave the plain run: controls, the quote and the backslash.
constexpr std::array<bool, 128> kNeedsEscape = [] {
  // Only 128 entries, so a byte must be known to be below 0x80 before it is used as an index. DEL
  // (0x7F) and the slash are not marked and go out as they are.
  std::array<bool, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// Appends one multi-byte sequence starting at s[i] (s[i] >= 0x80) and returns
// the index after it. A refused byte ends the sequence with U+FFFD; when it
// was not the first byte it is read again on its own, as nlohmann does, and
// a sequence cut short by the end of the text becomes one U+FFFD.
std::size_t append_multibyte(std::string& out, std::string_view s, std::size_t i) {
  // Kept so that an accepted sequence is copied whole in one append; nothing is written while the
  // sequence is still incomplete.
  const std::size_t start = i;
  uint8_t state = kAccept;
  while (i < s.size()) {
    const auto type = kUtf8d[static_cast<uint8_t>(s[i])];
    // The state is the row and the class the column of the transition part, which begins after the
    // 256 byte classes.
    state = kUtf8d[256u + state * 16u + type];
    if (state == kAccept) {
      out.append(s.data() + start, i + 1 - start);
      return i + 1;
    }
    if (state == kReject) {
      out.append(kReplacement);
      // A byte refused in the middle is not consumed: for E2 82 41 the 41 is refused at start + 2,
      // one U+FFFD is written, and the caller then reads 41 as a plain A. A byte refused in first
      // place, such as a stray 80, has to be skipped, or the caller would come back to the same
      // index forever.
      return i > start ? i : i + 1;
    }
    ++i;
  }
  // Reached when the text ends inside a sequence, for example after E2 82. Here i equals s.size(),
  // so the caller's loop ends too.
  out.append(kReplacement);
  return i;
}

}  // namespace

// Appends s as a quoted JSON string. The loop alternates between copying the longest run of plain
// bytes in one append and handling the single byte or multi-byte sequence that stopped the run.
// Whatever bytes s holds, the output is valid UTF-8. An empty s gives just the two quotes.
void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::size_t j = i;
    while (j < n) {
      const auto c = static_cast<unsigned char>(s[j]);
      // The order of the two tests matters: the first keeps c inside the 128 entries of
      // kNeedsEscape.
      if (c >= 0x80 || kNeedsEscape[c]) break;
      ++j;
    }
    // The run is empty when two special bytes follow each other; the append then adds nothing.
    out.append(s.data() + i, j - i);
    i = j;
    // The run reached the end of the text, so there is no stopping byte left to read at s[i].
    if (i == n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // append_multibyte already returns the index after what it consumed, so the continue must
      // skip the ++i at the bottom; otherwise the byte after each non-ASCII character would be
      // lost.
      i = append_multibyte(out, s, i);
      continue;
    }
    // Only bytes marked in kNeedsEscape get here: the quote, the backslash and the controls below
    // 0x20. The cases are the ones with a short JSON escape.
    switch (c) {
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        // esc has no terminating zero, so its length must be passed; sizeof gives the 6
        // characters.
        out.append(esc, sizeof esc);
      }
    }
    ++i;
  }
  out.push_back('"');
}

namespace {

using namespace orvane::repo;

// Declared up front so the templates below find every writer.
void put(std::string& o, bool v);
// Integers of another width, and floating-point values, do not match this overload exactly: they
// convert equally well to bool and to int64_t, so the call is ambiguous and does not compile.
// Record fields that hold numbers therefore have to be int64_t or be cast to it.
void put(std::string& o, int64_t v);
// Pass a std::string, not a string literal: a const char* converts to bool before it converts to
// std::string, so a literal would be written as true.
void put(std::string& o, const std::string& v);
void put(std::string& o, const SettingsMap& m);
// A new record type needs its declaration in this list as well as its body. The templates see the
// overloads declared before them, and argument-dependent lookup searches the namespaces of the
// argument's type, not this unnamed one.
void put(std::string& o, const Category&);
void put(std::string& o, const Project&);
void put(std::string& o, const Task&);
void put(std::string& o, const Note&);
void put(std::string& o, const NoteListItem&);
void put(std::string& o, const RankStatus&);
void put(std::string& o, const AwardOutcome&);
void put(std::string& o, const AwardItem&);
void put(std::string& o, const SeasonSummary&);
void put(std::string& o, const SeasonProjectStat&);
void put(std::string& o, const SeasonDetail&);
void put(std::string& o, const Streak&);
void put(std::string& o, const Goal&);
void put(std::string& o, const AchievementProgress&);
void put(std::string& o, const ProjectWithReward&);
void put(std::string& o, const TaskWithReward&);
void put(std::string& o, const CalendarItem&);
void put(std::string& o, const TrashItem&);
void put(std::string& o, const TrashCounts&);
void put(std::string& o, const GitStatus&);
void put(std::string& o, const DbInfo&);
void put(std::string& o, const ImportResult&);
void put(std::string& o, const SyncStatus&);
// The three templates are declared ahead for the same reason, so that Obj::f and the templates
// themselves can nest them in each other, such as a list inside a page.
template <class T>
void put(std::string& o, const std::optional<T>& v);
template <class T>
void put(std::string& o, const std::vector<T>& v);
template <class T>
void put(std::string& o, const Page<T>& p);

// One object under construction: `Obj(o).f("id", x).f("name", y).end()`.
// Keys are this file's own ASCII literals and need no escaping.
class Obj {
 public:
  // Keeps a reference to the caller's buffer and opens the object at once. Nothing else may be
  // appended to that buffer until end() except through f.
  explicit Obj(std::string& o) : o_(o) { o_.push_back('{'); }
  // Writes one key and its value; the overload of put chosen by the type of v decides the JSON
  // form, and a record as value nests through its own Obj on the same buffer. A Streak with
  // current 3, longest 7 and todayActive true comes out as
  // {"current":3,"longest":7,"todayActive":true}.
  template <class V>
  Obj& f(std::string_view key, const V& v) {
    // The comma goes before every field but the first, so a field needs no knowledge of what
    // follows it.
    if (!first_) o_.push_back(',');
    first_ = false;
    o_.push_back('"');
    o_.append(key);
    o_.append("\":");
    put(o_, v);
    return *this;
  }
  // Must close every chain: there is no destructor that writes the brace, so a chain without end()
  // leaves broken JSON. It returns void, so no field can be chained after it.
  void end() { o_.push_back('}'); }

 private:
  std::string& o_;
  bool first_ = true;
};

void put(std::string& o, bool v) { o.append(v ? "true" : "false"); }

void put(std::string& o, int64_t v) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so 24 are enough and ec needs
  // no check. to_chars writes no terminating zero; end marks where the digits stop.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  o.append(buf, end);
}

void put(std::string& o, const std::string& v) { append_json_string(o, v); }

template <class T>
void put(std::string& o, const std::optional<T>& v) {
  if (!v) {
    // An absent value is written as null, and since Obj::f has already written the key, the key is
    // present in the object either way.
    o.append("null");
    return;
  }
  put(o, *v);
}

template <class T>
void put(std::string& o, const std::vector<T>& v) {
  // The elements keep the order of the vector; an empty one gives [].
  o.push_back('[');
  bool first = true;
  for (const auto& e : v) {
    if (!first) o.push_back(',');
    first = false;
    put(o, e);
  }
  o.push_back(']');
}

void put(std::string& o, const SettingsMap& m) {
  o.push_back('{');
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) o.push_back(',');
    first = false;
    // Unlike the keys given to Obj, these come from the data, so they need the same escaping as
    // the values. The pairs appear in the map's own iteration order.
    append_json_string(o, k);
    o.push_back(':');
    append_json_string(o, v);
  }
  o.push_back('}');
}

// This and the record writers below follow one pattern: the string is the key the page receives,
// the member is its source. Renaming a member changes nothing in the output, while renaming a key
// or dropping an f call changes what the page gets.
void put(std::string& o, const Category& c) {
  Obj(o)
      .f("id", c.id)
      .f("scope", c.scope)
      .f("name", c.name)
      .f("color", c.color)
      .f("icon", c.icon)
      .f("sortOrder", c.sort_order)
      .f("createdAt", c.created_at)
      .f("updatedAt", c.updated_at)
      .f("itemCount", c.item_count)
      .end();
}

void put(std::string& o, const Project& p) {
  Obj(o)
      .f("id", p.id)
      .f("categoryId", p.category_id)
      .f("name", p.name)
      .f("description", p.description)
      .f("status", p.status)
      .f("priority", p.priority)
      .f("progress", p.progress)
      .f("repoUrl", p.repo_url)
      .f("storeUrl", p.store_url)
      .f("startedAt", p.started_at)
      .f("dueAt", p.due_at)
      .f("archivedAt", p.archived_at)
      .f("completedAt", p.completed_at)
      .f("createdAt", p.created_at)
      .f("updatedAt", p.updated_at)
      .f("taskTotal", p.task_total)
      .f("taskDone", p.task_done)
      .f("noteCount", p.note_count)
      .end();
}

void put(std::string& o, const Task& t) {
  Obj(o)
      .f("id", t.id)
      .f("projectId", t.project_id)
      .f("title", t.title)
      .f("doneAt", t.done_at)
      .f("dueAt", t.due_at)
      .f("sortOrder", t.sort_order)
      .f("boardColumn", t.board_column)
      .f("recurrence", t.recurrence)
      .f("createdAt", t.created_at)
      .f("updatedAt", t.updated_at)
      .end();
}

void put(std::string& o, const Note& n) {
  Obj(o)
      .f("id", n.id)
      .f("categoryId", n.category_id)
      .f("projectId", n.project_id)
      .f("title", n.title)
      .f("body", n.body)
      .f("isPinned", n.is_pinned)
      .f("isJournal", n.is_journal)
      .f("noteDate", n.note_date)
      .f("archivedAt", n.archived_at)
      .f("rev", n.rev)
      .f("createdAt", n.created_at)
      .f("updatedAt", n.updated_at)
      .end();
}

// The short form of a note for lists: it carries a snippet in place of the body and leaves out
// isJournal, rev and createdAt, so it can't stand in for a full Note.
void put(std::string& o, const NoteListItem& n) {
  Obj(o)
      .f("id", n.id)
      .f("categoryId", n.category_id)
      .f("projectId", n.project_id)
      .f("title", n.title)
      .f("snippet", n.snippet)
      .f("isPinned", n.is_pinned)
      .f("noteDate", n.note_date)
      .f("archivedAt", n.archived_at)
      .f("updatedAt", n.updated_at)
      .end();
}

// The total is written as its own field and not taken from the number of items, so the two may
// differ, as when a page holds a part of a longer list.
template <class T>
void put(std::string& o, const Page<T>& p) {
  Obj(o).f("items", p.items).f("total", p.total).end();
}

void put(std::string& o, const RankStatus& r) {
  Obj(o)
      .f("season", r.season)
      .f("seasonLabel", r.season_label)
      .f("seasonMonths", r.season_months)
      .f("seasonEnd", r.season_end)
      .f("daysLeft", r.days_left)
      .f("endingSoon", r.ending_soon)
      .f("points", r.points)
      .f("index", r.index)
      .f("tier", r.tier)
      .f("tierIndex", r.tier_index)
      .f("division", r.division)
      .f("label", r.label)
      .f("pointsIntoRank", r.points_into_rank)
      .f("step", r.step)
      .f("pointsToNext", r.points_to_next)
      .f("nextLabel", r.next_label)
      .f("isMax", r.is_max)
      .end();
}

void put(std::string& o, const AwardOutcome& a) {
  Obj(o)
      .f("points", a.points)
      .f("milestones", a.milestones)
      .f("revoked", a.revoked)
      .f("rank", a.rank)
      .f("promotedFrom", a.promoted_from)
      .f("demotedFrom", a.demoted_from)
      .end();
}

void put(std::string& o, const AwardItem& a) {
  Obj(o)
      .f("id", a.id)
      .f("projectId", a.project_id)
      .f("projectName", a.project_name)
      .f("kind", a.kind)
      .f("label", a.label)
      .f("milestone", a.milestone)
      .f("points", a.points)
      .f("season", a.season)
      .f("awardedAt", a.awarded_at)
      .end();
}

void put(std::string& o, const SeasonSummary& s) {
  Obj(o)
      .f("season", s.season)
      .f("seasonLabel", s.season_label)
      .f("points", s.points)
      .f("awards", s.awards)
      .f("projects", s.projects)
      .f("label", s.label)
      .f("isCurrent", s.is_current)
      .end();
}

void put(std::string& o, const SeasonProjectStat& s) {
  Obj(o)
      .f("projectId", s.project_id)
      .f("projectName", s.project_name)
      .f("points", s.points)
      .f("awards", s.awards)
      .f("lastAwardedAt", s.last_awarded_at)
      .end();
}

// Both parts are nested under their own keys, not merged into one object, so the summary's keys
// can't collide with others.
void put(std::string& o, const SeasonDetail& d) { Obj(o).f("summary", d.summary).f("projects", d.projects).end(); }

void put(std::string& o, const Streak& s) {
  Obj(o).f("current", s.current).f("longest", s.longest).f("todayActive", s.today_active).end();
}

void put(std::string& o, const Goal& g) {
  Obj(o)
      .f("id", g.id)
      .f("kind", g.kind)
      .f("targetPoints", g.target_points)
      .f("currentPoints", g.current_points)
      .f("periodStart", g.period_start)
      .f("periodEnd", g.period_end)
      .f("achieved", g.achieved)
      .f("createdAt", g.created_at)
      .f("updatedAt", g.updated_at)
      .end();
}

void put(std::string& o, const AchievementProgress& a) {
  Obj(o).f("id", a.id).f("unlockedAt", a.unlocked_at).f("progress", a.progress).f("target", a.target).end();
}

// The reward travels beside the record, not inside it; the project's own object has the same keys
// as when it is encoded alone.
void put(std::string& o, const ProjectWithReward& p) { Obj(o).f("project", p.project).f("reward", p.reward).end(); }
void put(std::string& o, const TaskWithReward& t) { Obj(o).f("task", t.task).f("reward", t.reward).end(); }

void put(std::string& o, const CalendarItem& c) {
  Obj(o).f("kind", c.kind).f("id", c.id).f("title", c.title).f("at", c.at).f("done", c.done).end();
}

void put(std::string& o, const TrashItem& t) {
  Obj(o).f("entity", t.entity).f("id", t.id).f("label", t.label).f("deletedAt", t.deleted_at).end();
}

void put(std::string& o, const TrashCounts& n) {
  Obj(o).f("projects", n.projects).f("notes", n.notes).f("categories", n.categories).f("tasks", n.tasks).end();
}

void put(std::string& o, const GitStatus& g) {
  Obj(o)
      .f("branch", g.branch)
      .f("ahead", g.ahead)
      .f("behind", g.behind)
      .f("dirtyFiles", g.dirty_files)
      .f("lastCommitMessage", g.last_commit_message)
      .f("lastCommitAt", g.last_commit_at)
      .end();
}

void put(std::string& o, const DbInfo& d) {
  Obj(o).f("path", d.path).f("sizeBytes", d.size_bytes).f("projects", d.projects).f("notes", d.notes).end();
}

void put(std::string& o, const ImportResult& r) {
  Obj(o).f("projects", r.projects).f("tasks", r.tasks).f("notes", r.notes).end();
}

void put(std::string& o, const SyncStatus& s) {
  Obj(o)
      .f("deviceId", s.device_id)
      .f("pendingChanges", s.pending_changes)
      .f("lastSyncedAt", s.last_synced_at)
      .f("endpoint", s.endpoint)
      .end();
}

// A first guess at the text's size so a list grows its buffer once or twice,
// not once per record.
template <class T>
std::size_t size_hint(const T&) {
  // Used only to reserve memory, so a wrong guess costs a reallocation or some spare bytes, never
  // a wrong result.
  return 256;
}
template <class T>
std::size_t size_hint(const std::vector<T>& v) {
  // Chosen over the general template because it is more specialized. Ten records reserve 16 + 10 *
  // 256 = 2576 bytes.
  return 16 + v.size() * 256;
}
template <class T>
std::size_t size_hint(const Page<T>& p) {
  // The same estimate with a little more room for the items and total keys: 50 items reserve 32 +
  // 50 * 256 = 12832 bytes.
  return 32 + p.items.size() * 256;
}

}  // namespace

// The one way out of this file for the writers, which are all in unnamed namespaces. It builds the
// whole text in a single string that put extends at the end.
template <class T>
std::string encode(const T& value) {
  std::string out;
  out.reserve(size_hint(value));
  put(out, value);
  return out;
}

// Variadic so that a type with a comma between its template arguments would still arrive as one
// type.
#define ORVANE_ENCODE(...) template std::string encode<__VA_ARGS__>(const __VA_ARGS__&);
// The body of encode is in this source file, so other source files can link only to the types
// instantiated in this list. A command that answers with a new type needs a line here, also when
// the type is just a vector, optional or Page of a listed one; without it the link fails. A type
// that is written only inside another record needs a put but no line.
ORVANE_ENCODE(bool)
ORVANE_ENCODE(int64_t)
ORVANE_ENCODE(std::string)
ORVANE_ENCODE(std::optional<std::string>)
ORVANE_ENCODE(std::vector<int64_t>)
ORVANE_ENCODE(SettingsMap)
ORVANE_ENCODE(Category)
ORVANE_ENCODE(std::vector<Category>)
ORVANE_ENCODE(Project)
ORVANE_ENCODE(std::vector<Project>)
ORVANE_ENCODE(Page<Project>)
ORVANE_ENCODE(ProjectWithReward)
ORVANE_ENCODE(std::optional<GitStatus>)
ORVANE_ENCODE(GitStatus)
ORVANE_ENCODE(Task)
ORVANE_ENCODE(std::vector<Task>)
ORVANE_ENCODE(TaskWithReward)
ORVANE_ENCODE(AwardOutcome)
ORVANE_ENCODE(std::optional<AwardOutcome>)
ORVANE_ENCODE(Note)
ORVANE_ENCODE(NoteListItem)
ORVANE_ENCODE(std::vector<NoteListItem>)
ORVANE_ENCODE(Page<NoteListItem>)
ORVANE_ENCODE(TrashItem)
ORVANE_ENCODE(std::vector<TrashItem>)
ORVANE_ENCODE(TrashCounts)
ORVANE_ENCODE(SyncStatus)
ORVANE_ENCODE(RankStatus)
ORVANE_ENCODE(Streak)
ORVANE_ENCODE(AwardItem)
ORVANE_ENCODE(std::vector<AwardItem>)
ORVANE_ENCODE(SeasonSummary)
ORVANE_ENCODE(std::vector<SeasonSummary>)
ORVANE_ENCODE(SeasonDetail)
ORVANE_ENCODE(Goal)
ORVANE_ENCODE(std::vector<Goal>)
ORVANE_ENCODE(AchievementProgress)
ORVANE_ENCODE(std::vector<AchievementProgress>)
ORVANE_ENCODE(CalendarItem)
ORVANE_ENCODE(std::vector<CalendarItem>)
ORVANE_ENCODE(DbInfo)
ORVANE_ENCODE(ImportResult)
#undef ORVANE_ENCODE

}  // namespace orvane::commands
