// The document foundation's commands.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// get_ocr_capabilities, import_document
void add_document_foundation_commands(CommandTable& table);

}  // namespace tessaron
