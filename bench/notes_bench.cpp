// Search-as-you-type over 100,000 notes: the median time of one notes_page
// call (first page of 60 plus the total) through the real command table, for
// one-letter, two-letter and two-word prefixes, beside the plain two-statement
// form run directly on SQLite. Also checks that both answer the same rows in
// the same order with the same total.
//
//   notes_bench [note count]      (default 100000; the database lives in a temp folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "db/app_state.h"
#include "db/open.h"
#include "repo/notes.h"

using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

class QuietHandle : public AppHandle {
 public:
  void emit(const std::string&, const std::string&, const std::optional<std::string>&) override {}
  Status notify(const std::string&, const std::string&) override { return {}; }
};

const char* kVietnamese[] = {
    "dự", "án", "mới", "kế", "hoạch", "công", "việc", "ghi", "chú", "phát", "triển", "ứng", "dụng", "trò",
    "chơi", "thiết", "kế", "giao", "diện", "người", "dùng", "kiểm", "thử", "lỗi", "sửa", "chữa", "tính",
    "năng", "đề", "xuất", "học", "tập", "đọc", "sách", "viết", "mã", "nguồn", "máy", "chủ", "cơ", "sở",
    "dữ", "liệu", "hôm", "nay", "ngày", "mai", "tuần", "sau", "tháng", "này", "năm", "ý", "tưởng", "sáng",
    "tạo", "đơn", "giản", "nhanh", "chóng", "hiệu", "quả", "chất", "lượng", "an", "toàn", "bảo", "mật",
    "đăng", "nhập", "khẩu", "tài", "khoản", "thanh", "toán", "khách", "hàng", "sản", "phẩm", "thị",
    "trường", "và", "của", "cho", "với", "những", "được", "không", "có", "là", "một", "các", "trong",
    "để", "khi", "đã", "sẽ", "cần", "phải", "rất", "nhiều", "ít", "hơn", "nhất", "lại", "ra", "vào",
    "lên", "xuống", "đi", "đến", "từ", "bằng", "như", "thì", "mà", "nhưng", "hoặc", "vì", "nên", "nếu",
    "đánh", "giá", "báo", "cáo", "họp", "nhóm", "gửi", "nhận", "lịch", "hẹn", "mục", "tiêu", "tiến",
    "độ", "hoàn", "thành", "bắt", "đầu", "kết", "thúc", "ưu", "tiên", "quan", "trọng", "khó", "dễ",
    "ảnh", "âm", "thanh", "nhạc", "nền", "màn", "hình", "cấp", "độ", "nhân", "vật", "quái", "vũ", "khí",
    "nhiệm", "vụ", "túi", "đồ", "lưu", "tải", "trình", "đơn", "mạng", "đồng", "bộ", "đám", "mây",
    "sao", "lưu", "khôi", "phục", "xuất", "nhập", "bếp", "ăn", "uống", "cà", "phê", "trà", "sữa",
};
const char* kEnglish[] = {
    "project", "plan", "task", "note", "build", "release", "game", "design", "interface", "user",
    "test", "bug", "fix", "feature", "study", "read", "book", "write", "code", "server", "database",
    "today", "tomorrow", "week", "month", "year", "idea", "creative", "simple", "fast", "quality",
    "secure", "login", "password", "account", "payment", "customer", "product", "market", "android",
    "apple", "about", "after", "again", "against", "alpha", "beta", "gamma", "delta", "render", "shader",
    "sprite", "level", "player", "enemy", "boss", "weapon", "quest", "inventory", "save", "load", "menu",
    "audio", "music", "sound", "network", "sync", "cloud", "backup", "restore", "export", "import", "the",
    "and", "for", "with", "this", "that", "from", "have", "will", "should", "could", "would", "need",
    "make", "more", "less", "better", "worse", "first", "last", "next", "before", "review", "refactor",
    "deploy", "pipeline", "docker", "kernel", "memory", "cache", "thread", "mutex", "queue", "stack",
    "heap", "index", "query", "search", "filter", "sort", "page", "scroll", "button", "dialog", "window",
    "toolbar", "sidebar", "theme", "dark", "light", "color", "font", "icon", "layout", "grid", "flex",
    "mobile", "desktop", "web", "api", "endpoint", "request", "response", "error", "warning", "log",
    "metric", "chart", "report", "meeting", "team", "client", "invoice", "budget", "deadline", "sprint",
    "milestone", "roadmap", "draft", "publish", "store", "review", "rating", "download", "update",
    "patch", "version", "branch", "merge", "commit", "push", "pull", "issue", "ticket", "estimate",
};

struct Timing {
  std::vector<double> fast, fast_cpu, plain, plain_cpu;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// CPU time of this thread, ms: steadier than wall time on a busy machine.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Status seed(db::Connection& c, int count) {
  std::mt19937 rng(20261215);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  constexpr size_t nv = sizeof kVietnamese / sizeof *kVietnamese, ne = sizeof kEnglish / sizeof *kEnglish;
  auto word = [&](bool vietnamese) { return vietnamese ? kVietnamese[pick(nv)] : kEnglish[pick(ne)]; };
  const int64_t now = 1'780'000'000'000;
  return db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    auto st = TRY(tx.conn().prepare(
        "INSERT INTO notes (id, title, body, is_pinned, note_date, archived_at, deleted_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    for (int i = 0; i < count; ++i) {
      // A note leans to one language and mixes in the other.
      bool vietnamese = pick(2) == 0;
      std::string title;
      for (size_t w = 0, n = 1 + pick(6); w < n; ++w) title += std::string(w ? " " : "") + word(pick(5) ? vietnamese : !vietnamese);
      std::string body;
      for (size_t w = 0, n = 20 + pick(71); w < n; ++w) {
        if (w) body += pick(12) == 0 ? "\n" : " ";
        body += word(pick(4) ? vietnamese : !vietnamese);
      }
      int64_t created = now - static_cast<int64_t>(count - i) * 600'000;
      int64_t updated = created + static_cast<int64_t>(pick(100)) * 60'000;
      std::optional<int64_t> archived, deleted, date;
      if (pick(12) == 0) archived = updated;
      if (pick(20) == 0) deleted = updated;
      if (pick(10)) date = created;
      TRY_VOID(st.reset());
      TRY_VOID(st.bind_all(new_id_at(created), title, body, pick(50) == 0, date, archived, deleted, created, updated));
      TRY_VOID(st.run());
    }
    return Status{};
  });
}

// The ids and total of a notes_page JSON answer, for comparison.
std::string summary(const repo::Page<repo::NoteListItem>& p) {
  std::string s = std::to_string(p.total) + ":";
  for (const auto& it : p.items) s += it.id + ",";
  return s;
}
std::string summary(const std::string& json_text) {
  auto j = nlohmann::json::parse(json_text);
  std::string s = std::to_string(j["total"].get<int64_t>()) + ":";
  for (const auto& it : j["items"]) s += it["id"].get<std::string>() + ",";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100'000;
  auto dir = std::filesystem::temp_directory_path() / ("orvane-notes-bench-" + new_id());
  std::filesystem::create_directories(dir);
  auto conn = db::open_database(dir / "orvane.db");
  if (!conn) {
    std::fprintf(stderr, "open: %s\n", conn.error().display().c_str());
    return 1;
  }
  auto t0 = Clock::now();
  if (auto s = seed(*conn, count); !s) {
    std::fprintf(stderr, "seed: %s\n", s.error().display().c_str());
    return 1;
  }
  std::printf("seeded %d notes in %.2f s\n", count, ms_since(t0) / 1000);

  AppState state(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(*conn), true);
  QuietHandle app;

  struct Group {
    const char* name;
    std::vector<const char*> queries;
  } groups[] = {
      {"one letter", {"a", "t", "c", "n", "d", "m", "b", "s", "p", "k"}},
      {"two letters", {"du", "an", "th", "pr", "ng", "co", "de", "re", "ba", "ch"}},
      {"two words", {"du a", "dự án", "ke ho", "bug fi", "new pr", "cơ s", "save lo", "the pl", "tài kh", "ui th"}},
  };
  constexpr int kRounds = 5;
  bool all_same = true;
  std::printf("\nmedian ms per keystroke, wall clock (thread CPU in brackets)\n");
  std::printf("%-12s %10s %18s %18s %12s\n", "prefixes", "hits (avg)", "command table", "plain SQL", "same answer");
  for (const auto& g : groups) {
    Timing t;
    bool same = true;
    int64_t hits = 0;
    for (const char* q : g.queries) {
      nlohmann::json args = {{"filter", {{"query", q}}}, {"offset", 0}, {"limit", 60}};
      std::string args_text = args.dump();
      std::string answer, error;
      commands::Responder r{[&](std::string json) { answer = std::move(json); },
                            [&](std::string text) { error = std::move(text); }};
      repo::NoteFilter f;
      f.query = q;
      std::string plain_summary;
      for (int round = 0; round < kRounds; ++round) {
        auto a = Clock::now();
        double ac = cpu_ms();
        commands::invoke_handler(state, app, "notes_page", args_text, r);
        t.fast_cpu.push_back(cpu_ms() - ac);
        t.fast.push_back(ms_since(a));
        if (!error.empty()) {
          std::fprintf(stderr, "notes_page %s: %s\n", q, error.c_str());
          return 1;
        }
        auto guard = lock_db(state);
        auto b = Clock::now();
        double bc = cpu_ms();
        auto plain = repo::page_notes_reference(**guard, f, 0, 60);
        t.plain_cpu.push_back(cpu_ms() - bc);
        t.plain.push_back(ms_since(b));
        if (!plain) {
          std::fprintf(stderr, "plain %s: %s\n", q, plain.error().display().c_str());
          return 1;
        }
        plain_summary = summary(*plain);
        if (round == 0) hits += plain->total;
      }
      if (summary(answer) != plain_summary) {
        same = false;
        std::printf("  differs for \"%s\"\n", q);
      }
    }
    all_same = all_same && same;
    std::printf("%-12s %10lld %9.1f (%6.1f) %9.1f (%6.1f) %12s\n", g.name,
                static_cast<long long>(hits / static_cast<int64_t>(g.queries.size())), median(t.fast),
                median(t.fast_cpu), median(t.plain), median(t.plain_cpu), same ? "yes" : "NO");
  }

  // The count the top bar asks for at each keystroke (limit 1, archived included).
  {
    std::vector<double> v;
    for (const char* q : {"a", "du", "du a"}) {
      nlohmann::json args = {{"filter", {{"query", q}, {"includeArchived", true}}}, {"offset", 0}, {"limit", 1}};
      std::string out;
      commands::Responder r{[&](std::string json) { out = std::move(json); }, [&](std::string) {}};
      for (int round = 0; round < kRounds; ++round) {
        auto a = Clock::now();
        commands::invoke_handler(state, app, "notes_page", args.dump(), r);
        v.push_back(ms_since(a));
      }
    }
    std::printf("%-12s %10s %9.1f\n", "tab count", "", median(v));
  }
  // The list without a search (the tab's first load).
  {
    std::vector<double> v;
    std::string out;
    commands::Responder r{[&](std::string json) { out = std::move(json); }, [&](std::string) {}};
    for (int round = 0; round < kRounds; ++round) {
      auto a = Clock::now();
      commands::invoke_handler(state, app, "notes_page", R"({"filter":{},"offset":0,"limit":60})", r);
      v.push_back(ms_since(a));
    }
    std::printf("%-12s %10s %9.1f\n", "no search", "", median(v));
  }

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::printf("\ngoal: <= 50 ms per keystroke at 100,000 notes; answers %s\n", all_same ? "identical" : "DIFFER");
  return all_same ? 0 : 2;
}
