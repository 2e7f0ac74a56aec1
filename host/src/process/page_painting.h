// Whether a window's pages are painted on the GPU. WebKitGTK paints a page's layers with Skia into OpenGL
// textures on the page's own thread; without a GPU the system's OpenGL is a software rasteriser, and then that
// thread fills, uploads and blends every changed tile by the processor, so that a page changing every frame (a
// streamed answer, say) loses most of its frames to painting. Skia's own CPU painting then paints the same
// layers in worker threads instead, and the page's thread keeps its frames. A GPU is taken to be there when a
// DRM render node is, and OpenGL is not told to run in software (LIBGL_ALWAYS_SOFTWARE).
#pragma once

#include <string>

namespace tessaron {

inline constexpr const char* kRenderNodeFolder = "/dev/dri";
// WebKitGTK's switch to Skia's CPU painting, read by its processes as they start.
inline constexpr const char* kCpuPaintingVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True when `render_node_folder` holds a render node ("renderD<n>") and `always_software` (the value of
// LIBGL_ALWAYS_SOFTWARE, null when unset) does not ask for software OpenGL.
bool paint_on_gpu(const std::string& render_node_folder, const char* always_software);

}  // namespace tessaron
