// The backup archive's throughput: a database of about 100 MiB (notes of
// ordinary text) and 300 MiB of attachments (incompressible, like images),
// written by db_backup through the real command table, beside a plain `cp`
// of the same files (then synced, as the backup syncs its archive) in the
// same run, on the same disk. Prints MiB/s of each and their ratio. Then the
// restore of that archive by db_restore (its safety archive included), beside
// `unzip` of it followed by a sync, and their ratio. Every ratio is ours over
// the floor's (time: above 1 is slower than the floor). Before each timed step
// its input is read through once, so that both start on a warm page cache, and
// the two take turns going first.
//
//   backup_bench [database MiB] [attachment MiB] [runs]   (default 100 300 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/setup.h"
#include "commands/dispatch.h"
#include "core/app_handle.h"
#include "core/ids.h"
#include "db/app_state.h"

#include "bench_common.h"

using namespace orvane;
using bench::median;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* kWords[] = {
    "dự",      "án",        "mới",       "kế",       "hoạch",    "công",    "việc",    "ghi",    "chú",     "phát",
    "triển",   "ứng",       "dụng",      "project",  "plan",     "task",    "note",    "build",  "release", "game",
    "design",  "interface", "user",      "test",     "bug",      "fix",     "feature", "study",  "read",    "book",
    "write",   "code",      "server",    "database", "shader",   "sprite",  "level",   "player", "enemy",   "weapon",
    "quest",   "inventory", "save",      "load",     "menu",     "audio",   "network", "sync",   "cloud",   "backup",
    "restore", "export",    "import",    "deploy",   "pipeline", "kernel",  "memory",  "cache",  "thread",  "mutex",
    "queue",   "render",    "milestone", "roadmap",  "draft",    "publish",
};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Reads the files through, so that the step timed next finds them in the page cache.
void warm(const std::vector<fs::path>& paths) {
  std::vector<char> buf(1 << 20);
  for (const fs::path& top : paths) {
    std::vector<fs::path> files;
    if (fs::is_directory(top)) {
      for (const auto& e : fs::recursive_directory_iterator(top))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(top);
    }
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
      }
    }
  }
}

// The app's step and the floor's of one run, each on a warm cache of `inputs`: the app first in
// even runs, the floor first in odd ones.
template <typename App, typename Floor>
bool in_turn(int run, const std::vector<fs::path>& inputs, App&& app, Floor&& floor) {
  for (int i = 0; i < 2; ++i) {
    warm(inputs);
    if (!((i == run % 2) ? floor() : app())) return false;
  }
  return true;
}

uint64_t tree_bytes(const fs::path& p) {
  uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(p))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t db_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const uint64_t att_mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 300;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const fs::path root = fs::temp_directory_path() / ("orvane-backup-bench-" + new_id());
  const fs::path data = root / "data";
  fs::create_directories(root / "out");

  auto backend = app::open_backend(data, std::nullopt);
  if (!backend) {
    std::fprintf(stderr, "setup failed: %s\n", backend.error().display().c_str());
    return 1;
  }
  AppState& state = *backend->state;
  std::mt19937_64 rng(42);

  // Notes of ordinary text until the database file reaches its size.
  {
    auto guard = lock_db(state);
    db::Connection& c = **guard;
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    int64_t n = 0;
    auto db_bytes = [&] {
      return c.query_int("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()").value_or(0);
    };
    while (static_cast<uint64_t>(db_bytes()) < db_mib << 20) {
      (void)c.exec("BEGIN");
      for (int k = 0; k < 500; ++k, ++n) {
        std::string body;
        while (body.size() < 8000) {
          body += kWords[word(rng)];
          body += (word(rng) % 12 == 0) ? ".\n" : " ";
        }
        (void)c.execute(
            "INSERT INTO notes (id, title, body, created_at, updated_at, rev, is_dirty) VALUES (?1, ?2, ?3, ?4, ?4, 1, "
            "1)",
            new_id(), "Ghi chú " + std::to_string(n), body, n);
      }
      (void)c.exec("COMMIT");
    }
    (void)c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Attachments of random bytes, 1 MiB each.
  {
    std::vector<char> buf(1 << 20);
    for (uint64_t i = 0; i < att_mib; ++i) {
      for (size_t k = 0; k < buf.size(); k += 8) {
        uint64_t r = rng();
        std::memcpy(buf.data() + k, &r, 8);
      }
      std::ofstream(state.attachments_dir / (new_id() + ".png"), std::ios::binary).write(buf.data(), buf.size());
    }
  }
  const uint64_t db_bytes = fs::file_size(state.db_path);
  const uint64_t att_bytes = tree_bytes(state.attachments_dir);
  const double mib = static_cast<double>(db_bytes + att_bytes) / (1 << 20);
  std::printf("database %.1f MiB, attachments %.1f MiB (%d runs, median)\n", db_bytes / 1048576.0,
              att_bytes / 1048576.0, runs);

  bench::QuietApp app;
  // One command of the table on `path`, its time added to `seconds`; false (said) on an error answer.
  auto timed_command = [&](const char* name, const fs::path& path, std::vector<double>& seconds) {
    std::string answer;
    commands::Responder responder{[&](std::string ok) { answer = ok; },
                                  [&](std::string err) { answer = "err " + err; }};
    auto t0 = Clock::now();
    commands::invoke_handler(state, app, name, "{\"path\":\"" + path.string() + "\"}", responder);
    seconds.push_back(seconds_since(t0));
    if (!answer.starts_with("err")) return true;
    std::fprintf(stderr, "%s failed: %s\n", name, answer.c_str());
    return false;
  };
  std::vector<double> backup_s, cp_s, cp_sync_s;
  uint64_t archive_bytes = 0;
  for (int r = 0; r < runs; ++r) {
    const fs::path target = root / "out" / ("b" + std::to_string(r) + ".zip");
    auto backup = [&] {
      if (!timed_command("db_backup", target, backup_s)) return false;
      archive_bytes = fs::file_size(target);
      if (r + 1 < runs) fs::remove(target);
      return true;
    };
    auto copy_files = [&] {
      const fs::path copy = root / "out" / ("cp" + std::to_string(r));
      fs::create_directories(copy);
      const std::string cp =
          "cp -r '" + state.db_path.string() + "' '" + state.attachments_dir.string() + "' '" + copy.string() + "'";
      auto t0 = Clock::now();
      if (std::system(cp.c_str()) != 0) return false;
      cp_s.push_back(seconds_since(t0));
      const std::string sync = "sync -f '" + copy.string() + "/orvane.db'";
      if (std::system(sync.c_str()) != 0) return false;
      cp_sync_s.push_back(seconds_since(t0));
      fs::remove_all(copy);
      return true;
    };
    if (!in_turn(r, {state.db_path, state.attachments_dir}, backup, copy_files)) return 1;
  }
  const double b = median(backup_s), c = median(cp_s), cs = median(cp_sync_s);
  std::printf("db_backup      %7.2f s  %7.1f MiB/s  (archive %.1f MiB)\n", b, mib / b, archive_bytes / 1048576.0);
  std::printf("cp             %7.2f s  %7.1f MiB/s  backup/cp = %.2f\n", c, mib / c, b / c);
  std::printf("cp + sync      %7.2f s  %7.1f MiB/s  backup/(cp+sync) = %.2f\n", cs, mib / cs, b / cs);

  // The restore of the last archive, beside unzip and a sync of what it wrote.
  const fs::path archive = root / "out" / ("b" + std::to_string(runs - 1) + ".zip");
  std::vector<double> restore_s, unzip_s;
  for (int r = 0; r < runs; ++r) {
    auto restore = [&] {
      if (!timed_command("db_restore", archive, restore_s)) return false;
      // The page reloads after a restore and finds the data unlocked again.
      state.unlocked.store(true);
      fs::remove_all(state.backups_dir / "safety");
      return true;
    };
    auto unzip_files = [&] {
      const fs::path out = root / "out" / ("unzip" + std::to_string(r));
      const std::string unzip = "unzip -q '" + archive.string() + "' -d '" + out.string() + "'";
      auto t0 = Clock::now();
      if (std::system(unzip.c_str()) != 0) return false;
      const std::string sync = "sync -f '" + out.string() + "/orvane.db'";
      if (std::system(sync.c_str()) != 0) return false;
      unzip_s.push_back(seconds_since(t0));
      fs::remove_all(out);
      return true;
    };
    // the restore also reads the live data, into its safety archive
    if (!in_turn(r, {archive, state.db_path, state.attachments_dir}, restore, unzip_files)) return 1;
  }
  const double rs = median(restore_s), us = median(unzip_s);
  std::printf("db_restore     %7.2f s  %7.1f MiB/s  (safety archive included)\n", rs, mib / rs);
  std::printf("unzip + sync   %7.2f s  %7.1f MiB/s  restore/(unzip+sync) = %.2f\n", us, mib / us, rs / us);
  backend->state.reset();
  fs::remove_all(root);
  return 0;
}
