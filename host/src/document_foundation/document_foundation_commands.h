// The document foundation's commands.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// get_ocr_capabilities, import_document, and the lifecycle, job, search, query and legacy commands
void add_document_foundation_commands(CommandTable& table);

}  // namespace tessaron
