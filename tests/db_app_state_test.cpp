#include <gtest/gtest.h>

#include <stdexcept>

#include "db/app_state.h"

namespace orvane {
namespace {

// A fault that unwinds through a held guard marks the mutex for good; one that
// happens after the guard let go, or in code that never held it, does not.
TEST(PoisonMutexTest, OnlyAFaultWhileHoldingPoisons) {
  struct Case {
    const char* name;
    bool release_first;
    bool poisoned;
  } cases[] = {{"held", false, true}, {"released", true, false}};
  for (const auto& c : cases) {
    PoisonMutex<int> m("refused", 1);
    try {
      auto g = m.lock();
      ASSERT_TRUE(g);
      auto guard = std::move(*g);  // the moved-from guard holds nothing
      if (c.release_first) guard.release();
      throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(m.poisoned(), c.poisoned) << c.name;
    auto again = m.lock();
    EXPECT_EQ(again ? "taken" : again.error().display(), c.poisoned ? "refused" : "taken") << c.name;
  }
}

}  // namespace
}  // namespace orvane
