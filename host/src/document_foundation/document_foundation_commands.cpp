#include "document_foundation/document_foundation_commands.h"

#include "document_foundation/ocr_capabilities.h"
#include "native_application.h"

namespace tessaron {

namespace {

CommandReply ocr_capabilities_command(CommandContext& context) {
  const auto& application = context.managed.get<NativeApplication>();
  return CommandReply::success(application.execute([] { return get_ocr_capabilities(); }));
}

}  // namespace

void add_document_foundation_commands(CommandTable& table) {
  table.push_back({"get_ocr_capabilities", ocr_capabilities_command});
}

}  // namespace tessaron
