// The shell's environment switches: the automation hooks and the bench marks,
// read from a table instead of the process environment.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "shell/automation.h"
#include "shell/bench_marks.h"

namespace orvane::shell {
namespace {

using Env = std::map<std::string, std::string>;

// The returned function holds a reference to the map, so the map must outlive it. An absent name
// gives null and an empty value gives "", a difference that the tests below rely on.
EnvLookup lookup(const Env& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// Also used by the bench test, to show that none of these variables turns the marks on.
const Env kAllSet{{"ORVANE_TEST_DIALOG_ANSWERS", "/tmp/answers.json"},
                  {"ORVANE_TEST_OPENED_LOG", "/tmp/opened.log"},
                  {"ORVANE_TEST_PRINT_PDF", "/tmp/out.pdf"},
                  {"ORVANE_DEVTOOLS", "1"}};

// The three paths need both the automation flag and their variable. The inspector needs only its
// variable, so it stays on in the case without automation.
TEST(AutomationHooks, ReadsTheTestVariablesOnlyUnderAutomation) {
  struct Case {
    const char* name;
    bool automation;
    Env env;
    std::optional<std::string> dialog_answers, opened_log, print_pdf;
    bool devtools;
  };
  const Case cases[] = {
      {"nothing set", true, {}, std::nullopt, std::nullopt, std::nullopt, false},
      {"all set", true, kAllSet, "/tmp/answers.json", "/tmp/opened.log", "/tmp/out.pdf", true},
      {"all set, no automation: only the inspector", false, kAllSet, std::nullopt, std::nullopt, std::nullopt, true},
      // Set but empty still counts as set: the print mark names the empty file.
      {"empty values",
       true,
       {{"ORVANE_TEST_DIALOG_ANSWERS", ""}, {"ORVANE_TEST_PRINT_PDF", ""}, {"ORVANE_DEVTOOLS", ""}},
       "",
       std::nullopt,
       "",
       true},
      {"unrelated variables",
       true,
       {{"ORVANE_TEST", "x"}, {"ORVANE_BENCH_MARKS", "1"}},
       std::nullopt,
       std::nullopt,
       std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    AutomationHooks hooks = AutomationHooks::read(c.automation, lookup(c.env));
    EXPECT_EQ(hooks.automation, c.automation) << c.name;
    // Turns an optional path into an optional string for the comparison, keeping "not set" apart
    // from "set to an empty path".
    auto path_text = [](const std::optional<std::filesystem::path>& p) {
      return p ? std::optional<std::string>(p->string()) : std::nullopt;
    };
    EXPECT_EQ(path_text(hooks.dialog_answers), c.dialog_answers) << c.name;
    EXPECT_EQ(path_text(hooks.opened_log), c.opened_log) << c.name;
    EXPECT_EQ(hooks.print_pdf, c.print_pdf) << c.name;
    EXPECT_EQ(hooks.devtools, c.devtools) << c.name;
  }
}

// Only presence counts, so "0" and an empty value switch the marks on as well. Anyone who wants
// them off has to unset the variable.
TEST(BenchMarks, OnWhenTheVariableIsSetWhateverItsValue) {
  struct Case {
    const char* name;
    Env env;
    bool on;
  };
  const Case cases[] = {
      {"unset", {}, false},
      {"set", {{"ORVANE_BENCH_MARKS", "1"}}, true},
      {"set to 0", {{"ORVANE_BENCH_MARKS", "0"}}, true},
      {"set but empty", {{"ORVANE_BENCH_MARKS", ""}}, true},
      {"only the test variables", kAllSet, false},
  };
  for (const auto& c : cases) EXPECT_EQ(BenchMarks::read(lookup(c.env)).on(), c.on) << c.name;
}

}  // namespace
}  // namespace orvane::shell
