// ASCII case folding of texts such as file extensions; every other byte stays as it is.
#pragma once

#include <string>

namespace tessaron {

std::string ascii_lower(std::string text);

}  // namespace tessaron
