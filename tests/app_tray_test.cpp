// What the tray menu's items and the shortcut ask of the shell, in order.
#include <gtest/gtest.h>

#include "app/desktop.h"

namespace orvane::app {
namespace {

// Calls that a case compares are appended to one list as text, so a single vector comparison
// checks both their arguments and their order. The other overrides do nothing and leave no trace
// there.
class RecordingShell final : public shell::Shell {
 public:
  RecordingShell() : Shell(shell::ShellOptions{}) {}
  std::vector<std::string> calls;

  Result<int> run(PrepareStep, SetupHook) override { return 0; }
  void quit(int code) override { calls.push_back("quit " + std::to_string(code)); }
  void manage(std::shared_ptr<AppState>) override {}
  std::shared_ptr<AppState> state() const override { return nullptr; }
  void show_main_window() override { calls.push_back("show"); }
  // The callback is dropped unrun, so work deferred through it would not show up in calls.
  void after_first_page(std::function<void()>) override {}
  // An absent target is written as "<all>", which keeps a broadcast distinct from an emit to
  // "main".
  void emit(const std::string& event, const std::string& payload, const std::optional<std::string>& target) override {
    calls.push_back("emit " + event + " " + payload + " to " + target.value_or("<all>"));
  }
  void emit_later(std::chrono::milliseconds, const std::string& event, const std::string&) override {
    calls.push_back("emit_later " + event);
  }
  Status notify(const std::string&, const std::string&) override { return {}; }
};

TEST(AppTray, MenuItemsAskTheShellInOrder) {
  struct Case {
    const char* id;
    std::vector<std::string> calls;
  };
  // Ids match exactly: a different case, a trailing space or an empty id must ask nothing of the
  // shell.
  const std::vector<Case> cases{
      {"show", {"show"}},
      {"quick", {"show", "emit quick-capture null to main"}},
      {"quit", {"quit 0"}},
      {"Quit", {}},
      {"", {}},
      {"show ", {}},
  };
  for (const auto& c : cases) {
    RecordingShell shell;
    on_tray_menu_event(shell, c.id);
    EXPECT_EQ(shell.calls, c.calls) << "item '" << c.id << "'";
  }
}

}  // namespace
}  // namespace orvane::app
