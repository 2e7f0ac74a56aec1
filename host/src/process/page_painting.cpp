#include "process/page_painting.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tessaron {

namespace {

bool has_render_node(const std::string& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() > 7 && std::string_view(name).substr(0, 7) == "renderD") return true;
  }
  return false;
}

// Mesa reads the variable as a boolean: unset, empty, "0" and "false" leave the GPU in use.
bool asks_for_software(const char* value) {
  if (value == nullptr) return false;
  const std::string_view text(value);
  return !(text.empty() || text == "0" || text == "false");
}

}  // namespace

bool paint_on_gpu(const std::string& render_node_folder, const char* always_software) {
  return !asks_for_software(always_software) && has_render_node(render_node_folder);
}

}  // namespace tessaron
