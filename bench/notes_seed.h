// Notes as a user writes them, for the notes benchmark and the search tests:
// Vietnamese or English (each mixing in words of the other), titles of 1–8
// words, bodies of 50–3,000 characters in sentences and paragraphs, with
// some notes pinned, archived, in the trash or without a date. The same seed
// gives the same notes. On request some bodies mention earlier notes, by
// title or id, as backlinks do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ids.h"
#include "core/str_cat.h"
#include "db/sqlite.h"

namespace orvane::bench {

// Common words first: picks lean towards the front of each list.
inline constexpr const char* kVietnameseWords[] = {
    "và",   "của",    "là",    "có",    "không", "được",   "cho",   "các",   "một",   "những", "trong", "để",
    "với",  "khi",    "đã",    "sẽ",    "cần",   "phải",   "này",   "ghi",   "chú",   "dự",    "án",    "mới",
    "kế",   "hoạch",  "công",  "việc",  "phát",  "triển",  "ứng",   "dụng",  "trò",   "chơi",  "thiết", "giao",
    "diện", "người",  "dùng",  "kiểm",  "thử",   "lỗi",    "sửa",   "chữa",  "tính",  "năng",  "đề",    "xuất",
    "học",  "tập",    "đọc",   "sách",  "viết",  "mã",     "nguồn", "máy",   "chủ",   "cơ",    "sở",    "dữ",
    "liệu", "hôm",    "nay",   "ngày",  "mai",   "tuần",   "sau",   "tháng", "năm",   "ý",     "tưởng", "sáng",
    "tạo",  "đơn",    "giản",  "nhanh", "chóng", "hiệu",   "quả",   "chất",  "lượng", "an",    "toàn",  "bảo",
    "mật",  "đăng",   "nhập",  "khẩu",  "tài",   "khoản",  "thanh", "toán",  "khách", "hàng",  "sản",   "phẩm",
    "thị",  "trường", "rất",   "nhiều", "ít",    "hơn",    "nhất",  "lại",   "ra",    "vào",   "lên",   "xuống",
    "đi",   "đến",    "từ",    "bằng",  "như",   "thì",    "mà",    "nhưng", "hoặc",  "vì",    "nên",   "nếu",
    "đánh", "giá",    "báo",   "cáo",   "họp",   "nhóm",   "gửi",   "nhận",  "lịch",  "hẹn",   "mục",   "tiêu",
    "tiến", "độ",     "hoàn",  "thành", "bắt",   "đầu",    "kết",   "thúc",  "ưu",    "tiên",  "quan",  "trọng",
    "khó",  "dễ",     "ảnh",   "âm",    "nhạc",  "nền",    "màn",   "hình",  "cấp",   "nhân",  "vật",   "quái",
    "vũ",   "khí",    "nhiệm", "vụ",    "túi",   "đồ",     "lưu",   "tải",   "trình", "mạng",  "đồng",  "bộ",
    "đám",  "mây",    "sao",   "khôi",  "phục",  "bếp",    "ăn",    "uống",  "cà",    "phê",   "trà",   "sữa",
    "gặp",  "gọi",    "giờ",   "ghép",  "gần",   "gốc",    "giữ",   "giúp",  "gói",   "chạy",  "chọn",  "chuyển",
    "chia", "chính",  "chưa",  "chỉ",   "chung", "chương", "cũng",  "còn",   "cách",  "cảm",   "cuối",  "cửa",
    "sổ",   "nút",
};
inline constexpr const char* kEnglishWords[] = {
    "the",      "and",      "for",       "with",      "this",     "that",     "from",     "have",      "will",
    "should",   "could",    "would",     "need",      "to",       "of",       "in",       "is",        "it",
    "on",       "be",       "as",        "at",        "by",       "or",       "not",      "but",       "we",
    "can",      "all",      "project",   "plan",      "task",     "note",     "notes",    "build",     "release",
    "game",     "design",   "interface", "user",      "test",     "bug",      "fix",      "feature",   "study",
    "read",     "book",     "write",     "code",      "server",   "database", "today",    "tomorrow",  "week",
    "month",    "year",     "idea",      "creative",  "simple",   "fast",     "quality",  "secure",    "login",
    "password", "account",  "payment",   "customer",  "product",  "market",   "android",  "apple",     "about",
    "after",    "again",    "against",   "alpha",     "beta",     "gamma",    "delta",    "render",    "shader",
    "sprite",   "level",    "player",    "enemy",     "boss",     "weapon",   "quest",    "inventory", "save",
    "load",     "menu",     "audio",     "music",     "sound",    "network",  "sync",     "cloud",     "backup",
    "restore",  "export",   "import",    "make",      "more",     "less",     "better",   "worse",     "first",
    "last",     "next",     "before",    "review",    "refactor", "deploy",   "pipeline", "docker",    "kernel",
    "memory",   "cache",    "thread",    "mutex",     "queue",    "stack",    "heap",     "index",     "query",
    "search",   "filter",   "sort",      "page",      "scroll",   "button",   "dialog",   "window",    "toolbar",
    "sidebar",  "theme",    "dark",      "light",     "color",    "font",     "icon",     "layout",    "grid",
    "flex",     "mobile",   "desktop",   "web",       "api",      "endpoint", "request",  "response",  "error",
    "warning",  "log",      "metric",    "chart",     "report",   "meeting",  "team",     "client",    "invoice",
    "budget",   "deadline", "sprint",    "milestone", "roadmap",  "draft",    "publish",  "store",     "rating",
    "download", "update",   "patch",     "version",   "branch",   "merge",    "commit",   "push",      "pull",
    "issue",    "ticket",   "estimate",  "get",       "go",       "good",     "great",    "group",     "guide",
    "git",      "github",   "graph",     "green",     "change",   "check",    "choose",   "chapter",   "chat",
    "cheap",    "child",    "chrome",
};

struct SeedCounts {
  int64_t pinned = 0, archived = 0, trashed = 0, undated = 0;
  int64_t body_chars = 0;  // over all notes
  int64_t mentioning = 0;  // notes whose body mentions another
};

class NoteTextMaker {
 public:
  explicit NoteTextMaker(uint32_t seed) : rng_(seed) {}

  size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }
  bool chance(size_t one_in) { return pick(one_in) == 0; }

  // A word of the note's language, now and then one of the other.
  std::string word(bool vietnamese) {
    if (chance(5)) vietnamese = !vietnamese;
    constexpr size_t nv = std::size(kVietnameseWords), ne = std::size(kEnglishWords);
    const size_t n = vietnamese ? nv : ne;
    // The product of two uniform picks leans to small indexes (common words).
    size_t a = pick(n) + 1, b = pick(n) + 1;
    size_t i = (a * b - 1) / n;
    return vietnamese ? kVietnameseWords[i] : kEnglishWords[i];
  }

  std::string title(bool vietnamese) {
    std::string t;
    for (size_t w = 0, n = 1 + pick(8); w < n; ++w) {
      if (w) t += ' ';
      t += word(vietnamese);
    }
    return t;
  }

  // Exactly `chars` characters of sentences, the last word possibly cut.
  std::string body(bool vietnamese, size_t chars) {
    std::string b;
    size_t have = 0, in_sentence = 0;
    auto add = [&](const std::string& s) {
      for (size_t i = 0; i < s.size() && have < chars; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        b.append(s, i, len);
        i += len - 1;
        ++have;
      }
    };
    while (have < chars) {
      if (have) {
        if (in_sentence > 6 && chance(8)) {
          add(chance(5) ? ".\n\n" : ". ");
          in_sentence = 0;
        } else {
          add(chance(15) ? ", " : " ");
        }
      } else if (chance(6)) {
        add("- ");
      }
      add(word(vietnamese));
      ++in_sentence;
    }
    return b;
  }

 private:
  std::mt19937 rng_;
};

// Inserts `count` notes in one transaction, created ten minutes apart up to
// `now` (epoch ms); `counts` tells how many got each state. With `mentions`,
// one body in four mentions one to three earlier notes: half of them among
// the first 50 notes (hubs with many backlinks), one in five by id, some with
// the title in lower case.
inline Status seed_realistic_notes(db::Connection& c, int64_t count, uint32_t seed, int64_t now,
                                   SeedCounts* counts = nullptr, bool mentions = false) {
  NoteTextMaker m(seed);
  SeedCounts got;
  std::vector<std::pair<std::string, std::string>> earlier;  // id, title
  auto mention = [&]() {
    const auto& [id, title] =
        earlier[m.chance(2) ? m.pick(std::min<size_t>(earlier.size(), 50)) : m.pick(earlier.size())];
    if (m.chance(5)) return "[[" + id + "]]";
    std::string t = title;
    if (m.chance(3))
      for (char& ch : t)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return "[[" + t + "]]";
  };
  Status s = db::with_transaction(c, [&](db::Transaction& tx) -> Status {
    auto st = TRY(tx.conn().prepare(
        "INSERT INTO notes (id, title, body, is_pinned, note_date, archived_at, deleted_at, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    for (int64_t i = 0; i < count; ++i) {
      bool vietnamese = m.chance(2);
      std::string title = m.title(vietnamese);
      size_t chars = 50 + m.pick(2951);
      std::string body = m.body(vietnamese, chars);
      int64_t created = now - (count - i) * 600'000;
      int64_t updated = created + static_cast<int64_t>(m.pick(100)) * 60'000;
      bool pinned = m.chance(50);
      std::optional<int64_t> archived, deleted, date;
      if (m.chance(12)) archived = updated;
      if (m.chance(20)) deleted = updated;
      if (!m.chance(10)) date = created;
      got.pinned += pinned;
      got.archived += archived.has_value();
      got.trashed += deleted.has_value();
      got.undated += !date.has_value();
      got.body_chars += static_cast<int64_t>(chars);
      std::string id = new_id_at(created);
      if (mentions && !earlier.empty() && m.chance(4)) {
        for (size_t k = 0, n = 1 + m.pick(3); k < n; ++k) {
          // Between two words, or at either end.
          size_t at = m.pick(4) == 0 ? body.size() : body.find(' ', m.pick(body.size()));
          if (at == std::string::npos) at = body.size();
          const std::string_view whole = body;
          body = str_cat(whole.substr(0, at), at ? " " : "", mention(), " ", whole.substr(at));
        }
        ++got.mentioning;
      }
      if (mentions) earlier.emplace_back(id, title);
      TRY_VOID(st.reset());
      TRY_VOID(st.bind_all(id, title, body, pinned, date, archived, deleted, created, updated));
      TRY_VOID(st.run());
    }
    return Status{};
  });
  if (counts) *counts = got;
  return s;
}

}  // namespace orvane::bench
