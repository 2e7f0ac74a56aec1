// Whether a window's pages are composited on the GPU. WebKitGTK draws a page's layers into OpenGL textures and
// composites them; without a GPU the system's OpenGL is a software rasteriser, and then every changed tile is
// filled, uploaded and blended by the processor on the page's own thread, so that a page changing every frame
// (a streamed answer, say) loses most of its frames to drawing. Drawn without layers, the same page repaints
// only what changed. A GPU is taken to be there when a DRM render node is, and OpenGL is not told to run in
// software (LIBGL_ALWAYS_SOFTWARE).
#pragma once

#include <string>

namespace tessaron {

inline constexpr const char* kRenderNodeFolder = "/dev/dri";

// True when `render_node_folder` holds a render node ("renderD<n>") and `always_software` (the value of
// LIBGL_ALWAYS_SOFTWARE, null when unset) does not ask for software OpenGL.
bool composite_on_gpu(const std::string& render_node_folder, const char* always_software);

}  // namespace tessaron
