// Registers the document commands of this file: list_document_reviews, resolve_document_review, export_document_version, tombstone_document_version, validate_document_consistency.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

void add_lifecycle_commands(CommandTable& table);

}  // namespace tessaron
