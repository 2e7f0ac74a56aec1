// Registers the commands of this file: recover_document_operations (with the adoption of unfinalized
// versions, such as the legacy import's, as its first pass), and prepare_legacy_matter_import and
// finalize_legacy_matter_import, which bracket the import of a legacy matter file.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

void add_legacy_commands(CommandTable& table);

}  // namespace tessaron
