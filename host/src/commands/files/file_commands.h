// The commands on the files of the workspace folder approved for the window: approving a folder, the
// default workspace, saving an export, the file-tree listings, the text excerpts and the workspace's document
// egress policy bundle (imported from a picked file, read back as text or null). Each answers a
// failure with its message as a JSON string.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// allow_workspace_path, get_default_workspace, write_selected_export, scan_directory,
// scan_directory_paginated, list_workspace_text_excerpts, import_document_egress_policy,
// read_document_egress_policy
void add_file_commands(CommandTable& table);

}  // namespace tessaron
