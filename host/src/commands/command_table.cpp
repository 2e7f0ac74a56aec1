// The host's commands by name, each a thin wrapper that reads its arguments and calls its body.
#include "dispatcher.h"
#include "document_foundation/ocr_capabilities.h"
#include "native_state.h"

namespace tessaron {

namespace {

CommandReply ocr_capabilities_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return CommandReply::success(application.execute([] { return get_ocr_capabilities(); }));
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = {
      {"get_ocr_capabilities", ocr_capabilities_command},
  };
  return table;
}

}  // namespace tessaron
