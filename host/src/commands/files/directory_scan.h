// The file-tree listings of a folder inside the approved workspace: one answer of at most 5,000 entries,
// or one page of at most 2,000 addressed by a cursor (each page walks the whole tree again).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "native_state.h"

namespace tessaron {

inline constexpr std::size_t kScanEntryLimit = 5000;
inline constexpr std::uint64_t kDefaultPageSize = 2000;
inline constexpr std::uint64_t kMaximumPageSize = 2000;

Result<Json, std::string> scan_directory(NativeState& state, const std::string& window_label, const std::string& path);

Result<Json, std::string> scan_directory_paginated(NativeState& state, const std::string& window_label,
                                                   const std::string& path, std::optional<std::uint64_t> cursor,
                                                   std::optional<std::uint64_t> page_size);

}  // namespace tessaron
