// Which of the eight supported kinds a document is, from its lower-case extension and its bytes.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessaron {

// The media type of the open file (read from its start, never written), or the failure text:
// "Unsupported document type: <ext>", "Legacy DOC is unsupported and is not treated as DOCX",
// "Corrupt or mislabeled <ext> input", "Text import must be valid UTF-8 without NUL bytes",
// "Corrupt DOCX: invalid ZIP container", "Corrupt DOCX: missing word/document.xml", or
// "Unable to inspect import: " / "Unable to validate text input: " + cause. Text kinds are checked in blocks,
// so a text file of any size costs one block of memory.
Result<std::string, std::string> detect_document_type(int fd, std::string_view extension);

}  // namespace tessaron
