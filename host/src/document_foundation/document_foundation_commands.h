// The document foundation's commands.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// get_ocr_capabilities
void add_document_foundation_commands(CommandTable& table);

}  // namespace tessaron
