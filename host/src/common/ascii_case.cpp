/*
 * Lower-cases A to Z in its own copy, whatever the locale.
 */
#include "common/ascii_case.h"

namespace tessaron {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace tessaron
