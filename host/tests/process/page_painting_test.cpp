#include "process/page_painting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

TEST(PagePainting, OnTheGpuOnlyWithARenderNodeAndNoSoftwareOpenGlAskedFor) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // what the render node folder holds; absent: no folder at all
    // False leaves the folder out altogether, which differs from an empty one; the entries are
    // then not used.
    bool folder;
    std::optional<std::string> always_software;
    bool on_gpu;
  };
  const std::vector<Case> cases = {
      {"no folder (no GPU driver)", {}, false, std::nullopt, false},
      {"an empty folder", {}, true, std::nullopt, false},
      {"a display card without a render node", {"card0"}, true, std::nullopt, false},
      {"a name that only begins like one", {"renderD"}, true, std::nullopt, false},
      {"a render node", {"card0", "renderD128"}, true, std::nullopt, true},
      {"a render node, software asked for", {"renderD128"}, true, "1", false},
      {"a render node, software asked for in words", {"renderD128"}, true, "true", false},
      {"a render node, software turned off", {"renderD128"}, true, "0", true},
      {"a render node, software set empty", {"renderD128"}, true, "", true},
      {"a render node, software turned off in words", {"renderD128"}, true, "false", true},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    std::string folder = temp / "dri";
    if (c.folder) {
      temp.make_folder("dri");
      for (const std::string& entry : c.entries) temp.make_file("dri/" + entry);
    }
    // A null pointer means the setting is absent. An empty text, "0" and "false" have the same
    // effect as that, while "1" and "true" rule the GPU out even with a render node.
    EXPECT_EQ(paint_on_gpu(folder, c.always_software ? c.always_software->c_str() : nullptr), c.on_gpu) << c.name;
  }
}

}  // namespace
}  // namespace tessaron
