/*
 * Checks the choice between CPU and GL painting as a table of environments. A user choice that is
 * not empty ends the matter, even "1"; otherwise a missing GPU or a sign of software GL leads to
 * the CPU.
 */
#include <gtest/gtest.h>

#include "shell/paint_mode.h"

namespace orvane::shell {
namespace {

TEST(PaintMode, CpuOnlyWhereGlWouldBeSoftwareAndTheUserChoseNothing) {
  struct Case {
    const char* name;
    PaintEnvironment env;
    bool cpu;
  };
  // Values in order: the user's choice, LIBGL_ALWAYS_SOFTWARE, the driver name and whether there
  // is a GPU.
  const Case cases[] = {
      {"a GPU and nothing set", {nullptr, nullptr, nullptr, true}, false},
      {"no GPU", {nullptr, nullptr, nullptr, false}, true},
      {"no GPU, the user asked for GL painting", {"0", nullptr, nullptr, false}, false},
      {"no GPU, the user asked for CPU painting", {"1", nullptr, nullptr, false}, false},
      {"GPU, software GL forced", {nullptr, "1", nullptr, true}, true},
      {"GPU, software GL switched off", {nullptr, "0", nullptr, true}, false},
      {"GPU, empty LIBGL_ALWAYS_SOFTWARE", {nullptr, "", nullptr, true}, false},
      {"GPU, llvmpipe named", {nullptr, nullptr, "llvmpipe", true}, true},
      {"GPU, softpipe named", {nullptr, nullptr, "softpipe", true}, true},
      {"GPU, a hardware driver named", {nullptr, nullptr, "radeonsi", true}, false},
      {"an empty user choice counts as none", {"", nullptr, nullptr, false}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(paint_with_cpu(c.env), c.cpu) << c.name;
}

}  // namespace
}  // namespace orvane::shell
