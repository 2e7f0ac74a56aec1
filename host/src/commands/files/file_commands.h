// The commands on the files of the workspace folder approved for the window: approving a folder, the
// default workspace, saving an export, the file-tree listings and the text excerpts. Each answers a failure
// with its message as a JSON string.
#pragma once

#include "commands/command_types.h"

namespace tessaron {

// allow_workspace_path, get_default_workspace, write_selected_export, scan_directory,
// scan_directory_paginated, list_workspace_text_excerpts
void add_file_commands(CommandTable& table);

}  // namespace tessaron
