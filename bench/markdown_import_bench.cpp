// Times import_markdown of a folder of 5,000 Markdown notes (1-5 KB each,
// Vietnamese and English, in 50 subfolders) through the command table,
// beside 5,000 note_create calls of the same titles and bodies through the
// same table, the two in turn run by run.
//
//   build/markdown_import_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "db/app_state.h"
#include "db/open.h"

#include "bench_common.h"

using namespace orvane;
using nlohmann::json;

namespace {

// Picked by remainder 4 in body_of, like kEnglish, so neither array may have fewer than four
// entries.
const char* kVietnamese[] = {"Hôm nay nhóm đã hoàn thành phần giao diện đăng nhập và sửa ba lỗi hiển thị.",
                             "Cần kiểm tra lại hiệu năng của truy vấn tìm kiếm khi có nhiều ghi chú.",
                             "Ý tưởng: thêm chế độ tối cho trang cài đặt và lưu lựa chọn của người dùng.",
                             "Biên bản họp: thống nhất lịch phát hành bản beta vào cuối tháng."};
const char* kEnglish[] = {"Refactored the sync queue so retries back off exponentially.",
                          "Notes on the release checklist: changelog, screenshots, store listing.",
                          "The parser now keeps line endings inside quoted cells.",
                          "Meeting notes: agreed to ship the beta at the end of the month."};

std::string title_of(int i) { return (i % 2 ? "Ghi chú số " : "Note number ") + std::to_string(i); }

// Depends on i alone, as title_of does, so the file written for note i and the note_create call
// for it carry the same text without keeping 5,000 bodies in memory.
std::string body_of(int i) {
  // A lower bound in bytes, not characters: i = 7 gives 1024 + 2 * 1024 = 3072, and the loop stops
  // after the piece that reaches it, so a body can run slightly over.
  const std::size_t size = 1024 + static_cast<std::size_t>(i % 5) * 1024;  // 1-5 KB
  std::string body;
  for (int k = 0; body.size() < size; ++k) {
    // True at k = 0, so each body opens with a heading, then gets another every seven sentences
    // (7, 14, ...).
    body += (k % 7 == 0) ? "\n## Phần " + std::to_string(k) + "\n\n" : "";
    body += (i + k) % 2 ? kVietnamese[(i + k) % 4] : kEnglish[(i + k) % 4];
    body += k % 3 == 2 ? "\n" : " ";
  }
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, which max turns into one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const int kNotes = 5000;
  auto [dir, conn] = bench::open_fresh_database();
  std::filesystem::create_directories(dir / "notes");
  std::size_t bytes = 0;
  for (int i = 0; i < kNotes; ++i) {
    // 100 notes per folder: note 123 goes to folder 23.
    const auto folder = dir / "notes" / ("thư mục " + std::to_string(i % 50));
    std::filesystem::create_directories(folder);
    const std::string text = "# " + title_of(i) + "\n\n" + body_of(i);
    bytes += text.size();
    // The temporary stream closes at the end of this statement, so each file is complete before
    // the import reads it; binary mode keeps the size on disk equal to what was added to bytes.
    std::ofstream(folder / ("ghi chú " + std::to_string(i) + ".md"), std::ios::binary) << text;
  }

  AppState state(dir / "orvane.db", dir / "attachments", dir / "backups", std::move(conn), true);
  bench::CommandCaller invoke(state);

  // Each run imports the folder and creates the same notes, in turn: the one going first meets the
  // smaller database.
  const auto ms = bench::in_turn_ms(
      runs,
      [&] {
        // Only the top folder is passed, so the count below also proves that the subfolders were
        // read. It must be 5,000 in later runs too, when the same files have been imported before.
        auto got = invoke("import_markdown", {{"paths", json::array({(dir / "notes").string()})}});
        if (got["notes"] != kNotes) std::exit(1);
      },
      [&] {
        for (int i = 0; i < kNotes; ++i)
          invoke("note_create", {{"input", {{"title", title_of(i)}, {"body", body_of(i)}}}});
      },
      bench::Warm::No);
  // With an error code, a failed size query or cleanup does not throw and lose the results.
  std::error_code ec;
  std::printf("%d notes, %.1f MiB of Markdown; database at the end %.1f MiB; median of %d runs\n", kNotes,
              bytes / 1048576.0, std::filesystem::file_size(dir / "orvane.db", ec) / 1048576.0, runs);
  const double im = ms.ours, cr = ms.floor;
  std::printf("%-36s %12s %14s %8s\n", "", "import ms", "note_create ms", "ratio");
  // A ratio below 1 means the import was faster: 400 ms against 800 ms prints 0.50.
  std::printf("%-36s %12.1f %14.1f %8.2f\n", "folder of 5,000 Markdown notes", im, cr, im / cr);

  // state lives until main returns, so the connection is closed by hand first; Windows refuses to
  // delete a database file that is still open.
  state.db.lock().value()->close();
  std::filesystem::remove_all(dir, ec);
  return 0;
}
