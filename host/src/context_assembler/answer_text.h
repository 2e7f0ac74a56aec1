// The assembly's answer written straight to its text from what the item loop kept, with the digests of the
// payload and the manifest taken over the same bytes. Every object of the answer has names of ASCII
// letters only, written in ascending order, and every integer is one that a double holds exactly, so the
// text of each object is its canonical text as well as the text the bridge sends. Private to
// context_assembler/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_sink.h"
#include "common/result.h"
#include "context_assembler/assembler.h"
#include "context_assembler/context_reads.h"

namespace tessaron::context_assembler {

inline constexpr std::string_view kNotSerializable = "context is not JCS serializable";

// Whether a double holds the integer exactly, as the canonical text needs.
bool exact_integer(std::int64_t value);
bool exact_integer(std::uint64_t value);

// The answer {"conflicts", "manifest", "omissions", "payload"} of the loop's result and the request, the
// matter's entry among the input revisions; kNotSerializable when a text is not valid UTF-8 or an integer
// is not exact. The loop's lists are sorted here. The answer is written once, into one buffer, and both
// digests are taken over its bytes where they lie and written into the places left for them.
Result<std::string, std::string> assembled_answer_text(const ContextAssemblyRequest& request,
                                                      std::int64_t matter_revision, ItemLoopResult& assembled);

}  // namespace tessaron::context_assembler
