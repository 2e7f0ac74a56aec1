// Paths that the user picked in a native open or save dialog, and the test that a window may use one.
#pragma once

#include <string>

#include "common/result.h"
#include "native_state.h"

namespace tessaron {

// The canonical path of an existing item, else its nearest existing ancestor's canonical path with the
// rest of the path appended. Files, folders and paths still to be created pass alike; a path with a null
// byte or one that does not begin at the root is refused.
Result<std::string, std::string> validate_selected_save_path(const std::string& path);

// Records a path that a dialog made available; it belongs to no window until one uses it.
Status<std::string> record_native_picker_grant(PickerGrants& grants, const std::string& path);

// Admits a path that the window used before or that a dialog granted and no window took yet; a dialog
// grant becomes the window's own. The result is the resolved path.
Result<std::string, std::string> authorize_picker_path(PickerGrants& grants, const std::string& window_label,
                                                       const std::string& path);

}  // namespace tessaron
