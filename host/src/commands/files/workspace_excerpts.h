// A small, bounded sample of the plain-text files of the approved workspace: the beginnings of at most
// 12 Markdown, text and CSV files, at most 8,000 bytes each and 56,000 bytes in all.
#pragma once

#include <string>

#include "common/json.h"
#include "common/result.h"
#include "native_state.h"

namespace tessaron {

inline constexpr std::size_t kExcerptCount = 12;
inline constexpr std::size_t kExcerptBytes = 8000;
inline constexpr std::size_t kExcerptBudget = 56000;
inline constexpr std::uint64_t kExcerptFileLimit = 2000000;

// Walks the root and answers the excerpts in walk order; whatever cannot be read is left out.
Json collect_workspace_excerpts(const std::string& root);

Result<Json, std::string> list_workspace_text_excerpts(NativeState& state, const std::string& window_label,
                                                       const std::string& workspace_path);

}  // namespace tessaron
