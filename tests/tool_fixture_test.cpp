// A missing tool skips its test outside CI and fails it under CI, whatever CI is set to (the
// values and their verdicts: tool_fixture_ci.txt, which the other languages' tests read too).
#include "tool_fixture.h"

#include <gtest/gtest-spi.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// Checks how the CI variable decides between skipping and failing a test whose tool is missing.
// ScopedCi sets or unsets CI for one scope and then restores it, since the environment is shared
// by the whole process. Values from a table are run through under_ci, and the macro's own skip or
// failure is captured and inspected as data.
class ScopedCi {
 public:
  explicit ScopedCi(const char* value) {
    // Copied into a string, because the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv("CI")) old_ = old;
    if (value) setenv("CI", value, 1);
    else unsetenv("CI");
  }
  ~ScopedCi() {
    if (old_) setenv("CI", old_->c_str(), 1);
    else unsetenv("CI");
  }

 private:
  // Empty when CI was unset, which is restored differently from a CI set to "".
  std::optional<std::string> old_;
};

const char* shown(const char* value) { return value ? value : "(unset)"; }

// One row of tool_fixture_ci.txt: a value of CI (none: unset) and whether it means a CI run.
struct CiCase {
  std::optional<std::string> value;
  bool ci;
};

// The table every language's test reads; an unreadable line fails the test.
std::vector<CiCase> ci_table() {
  std::vector<CiCase> cases;
  // Found from this source file's path, so the working directory does not matter.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "tool_fixture_ci.txt");
  EXPECT_TRUE(in.is_open()) << "tool_fixture_ci.txt beside this file";
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The verdict follows the last space, so the JSON value may hold spaces itself: `" true " ci`
    // splits into " true " and ci.
    const size_t cut = line.find_last_of(' ');
    const std::string verdict = cut == std::string::npos ? "" : line.substr(cut + 1);
    // With exceptions off, bad JSON gives a discarded value, neither null nor string, which the
    // check below rejects. A JSON null means CI is unset.
    const auto value = nlohmann::json::parse(line.substr(0, cut), nullptr, false);
    if ((verdict != "ci" && verdict != "not") || !(value.is_null() || value.is_string())) {
      ADD_FAILURE() << "unreadable line of tool_fixture_ci.txt: " << line;
      continue;
    }
    cases.push_back({value.is_null() ? std::nullopt : std::optional(value.get<std::string>()), verdict == "ci"});
  }
  return cases;
}

TEST(ToolFixture, UnderCiByTheValueOfCi) {
  const auto cases = ci_table();
  // Without this, an empty table would pass the loop unchecked.
  ASSERT_GE(cases.size(), 8u);
  for (const CiCase& c : cases) {
    ScopedCi ci(c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(under_ci(), c.ci) << "CI=" << shown(c.value ? c.value->c_str() : nullptr);
  }
}

// The macro returns from the function it stands in, so this wrapper keeps the calling test
// running.
void need_missing_tool() { ORVANE_NEED_TOOL("orvane-no-such-tool"); }

TEST(ToolFixture, AMissingToolSkipsOutsideCiAndFailsUnderCi) {
  using testing::TestPartResult;
  struct Case {
    const char* value;
    TestPartResult::Type type;
    const char* says;
  };
  for (const Case& c : {Case{nullptr, TestPartResult::kSkip, "orvane-no-such-tool is missing (scripts/setup --test"},
                        Case{"false", TestPartResult::kSkip, "orvane-no-such-tool is missing (scripts/setup --test"},
                        Case{"true", TestPartResult::kFatalFailure, "orvane-no-such-tool is missing, and under CI"}}) {
    ScopedCi ci(c.value);
    testing::TestPartResultArray results;
    {
      // The inner block ends the interception before the assertions, whose own failures would
      // otherwise land in results.
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      need_missing_tool();
    }
    // Exactly one result: under CI the failure returns before the skip is reached.
    ASSERT_EQ(results.size(), 1) << "CI=" << shown(c.value);
    EXPECT_EQ(results.GetTestPartResult(0).type(), c.type) << "CI=" << shown(c.value);
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find(c.says), std::string::npos)
        << results.GetTestPartResult(0).message();
  }
}

TEST(ToolFixture, APresentToolGoesOn) {
  ScopedCi ci("true");
  bool went_on = false;
  // The lambda confines the macro's return, so the check on went_on is reached either way.
  [&] {
    ORVANE_NEED_TOOL("sh");
    went_on = true;
  }();
  EXPECT_TRUE(went_on);
}

}  // namespace
}  // namespace orvane
