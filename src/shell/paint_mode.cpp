/*
 * Chooses between CPU and GL painting from three environment variables and the GPU device nodes.
 * The first rule that applies settles it: the user's own choice, then a request for software GL,
 * then whether a GPU node can be opened.
 */
#include "shell/paint_mode.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::shell {

namespace {

bool set(const char* value) { return value && *value; }

bool truthy(const char* value) {
  if (!set(value)) return false;
  std::string_view v(value);
  return v != "0" && v != "false" && v != "FALSE" && v != "no";
}

bool gpu_device_present() {
  std::error_code ec;
  // With ec passed, a missing /dev/dri gives an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return access("/dev/nvidia0", R_OK | W_OK) == 0;
}

}  // namespace

bool paint_with_cpu(const PaintEnvironment& env) {
  // Tested for being non-empty, not for truth, so "0" counts as a choice too.
  if (set(env.cpu_rendering)) return false;
  if (truthy(env.libgl_always_software)) return true;
  if (set(env.gallium_driver)) {
    std::string_view driver(env.gallium_driver);
    if (driver == "llvmpipe" || driver == "softpipe" || driver == "swr") return true;
  }
  return !env.gpu_device;
}

PaintEnvironment current_paint_environment() {
  PaintEnvironment env;
  env.cpu_rendering = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  env.libgl_always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  env.gallium_driver = std::getenv("GALLIUM_DRIVER");
  env.gpu_device = gpu_device_present();
  return env;
}

}  // namespace orvane::shell
