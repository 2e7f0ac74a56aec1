#pragma once

#include "common/json.h"

namespace tessaron {

// The three kinds of document input and how the document foundation treats each; never fails.
Json get_ocr_capabilities();

}  // namespace tessaron
