// Saves contents that the web user interface produced to a destination the user picked in the native
// save dialog, replacing the destination in one step so that it never holds a partial file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "native_state.h"

namespace tessaron {

inline constexpr std::size_t kExportLimitBytes = 104857600;

// The answer is {path, bytes_written, fingerprint}.
Result<Json, std::string> write_selected_export(NativeState& state, const std::string& window_label,
                                                const std::string& path, const std::string& contents);

}  // namespace tessaron
