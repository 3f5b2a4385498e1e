// Whether the web view paints with the CPU or through GL.
#pragma once

namespace orvane::shell {

// What the choice depends on, read from the environment and /dev.
struct PaintEnvironment {
  const char* cpu_rendering = nullptr;          // WEBKIT_SKIA_ENABLE_CPU_RENDERING, the user's own choice
  const char* libgl_always_software = nullptr;  // LIBGL_ALWAYS_SOFTWARE
  const char* gallium_driver = nullptr;         // GALLIUM_DRIVER
  bool gpu_device = false;                      // a GPU node we may open
};

// True when the page should be painted with the CPU: without a GPU, GL is the
// software rasteriser, and painting through it costs the web process tens of
// MiB of textures and caches and is no faster. A choice the user made in
// WEBKIT_SKIA_ENABLE_CPU_RENDERING is left alone (false).
bool paint_with_cpu(const PaintEnvironment& env);

// Reads the environment and looks for /dev/dri/renderD* or /dev/nvidia0
// that this process may open for reading and writing.
PaintEnvironment current_paint_environment();

}  // namespace orvane::shell
