// A missing tool skips its test outside CI and fails it under CI, whatever CI is set to.
#include "tool_fixture.h"

#include <gtest/gtest-spi.h>

#include <optional>

namespace orvane {
namespace {

class ScopedCi {
 public:
  explicit ScopedCi(const char* value) {
    if (const char* old = std::getenv("CI")) old_ = old;
    if (value) setenv("CI", value, 1);
    else unsetenv("CI");
  }
  ~ScopedCi() {
    if (old_) setenv("CI", old_->c_str(), 1);
    else unsetenv("CI");
  }

 private:
  std::optional<std::string> old_;
};

const char* shown(const char* value) { return value ? value : "(unset)"; }

TEST(ToolFixture, UnderCiByTheValueOfCi) {
  struct Case {
    const char* value;
    bool ci;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"false", false},
                        Case{" False ", false}, Case{"1", true}, Case{"true", true}, Case{"yes", true}}) {
    ScopedCi ci(c.value);
    EXPECT_EQ(under_ci(), c.ci) << "CI=" << shown(c.value);
  }
}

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
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      need_missing_tool();
    }
    ASSERT_EQ(results.size(), 1) << "CI=" << shown(c.value);
    EXPECT_EQ(results.GetTestPartResult(0).type(), c.type) << "CI=" << shown(c.value);
    EXPECT_NE(std::string(results.GetTestPartResult(0).message()).find(c.says), std::string::npos)
        << results.GetTestPartResult(0).message();
  }
}

TEST(ToolFixture, APresentToolGoesOn) {
  ScopedCi ci("true");
  bool went_on = false;
  [&] {
    ORVANE_NEED_TOOL("sh");
    went_on = true;
  }();
  EXPECT_TRUE(went_on);
}

}  // namespace
}  // namespace orvane
