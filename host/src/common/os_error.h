// The operating system's text for an error number, in the host's one form: "<description> (os error <n>)".
#pragma once

#include <string>

namespace tessaron {

std::string os_error_text(int error_number);

}  // namespace tessaron
