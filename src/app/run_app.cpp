// Start-up: builds the shell, runs the setup hook, enters the event loop.
#include "app/run_app.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "db/app_state.h"
#include "db/open.h"
#include "shell/app_config.h"
#include "shell/shell.h"

namespace orvane::app {

namespace {

Status create_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(AppError::file(dir.string() + ": " + ec.message()));
  return {};
}

// Opens the store and registers the shared state with the shell.
Status setup_app(shell::Shell& shell) {
  const auto& data = shell.options().data_dir;
  auto db_path = data / "orvane.db";
  auto attachments = data / "attachments";
  auto conn = TRY(db::open_database(db_path));
  TRY_VOID(create_folder(attachments));
  shell.manage(std::make_shared<AppState>(db_path, attachments, data / "backups", std::move(conn), true));
  return {};
}

int fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 101;
}

}  // namespace

Result<std::filesystem::path> data_folder() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail(AppError::other("cannot name the data folder: neither XDG_DATA_HOME nor HOME is set"));
    base = std::filesystem::path(home) / ".local" / "share";
  }
  return base / std::string(shell::kIdentifier);
}

int run_app(int argc, char** argv) {
  shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
  }
  auto data = data_folder();
  if (!data) return fatal("Failed to setup app: " + data.error().display());
  if (auto made = create_folder(*data); !made) return fatal("Failed to setup app: " + made.error().display());
  options.data_dir = *data;

  auto shell = shell::Shell::create(options);
  if (!shell) return fatal("Failed to start the desktop shell: " + shell.error().display());
  auto code = (*shell)->run(setup_app);
  if (!code) return fatal("Failed to setup app: " + code.error().display());
  return *code;
}

}  // namespace orvane::app
