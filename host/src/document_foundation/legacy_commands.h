// Registers the document commands of this file: recover_document_operations (with the adoption of
// unfinalized versions as its first pass).
#pragma once

#include "commands/command_types.h"

namespace tessaron {

void add_legacy_commands(CommandTable& table);

}  // namespace tessaron
