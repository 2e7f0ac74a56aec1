// Which addresses the shell plug-in may hand to the user's browser: web pages over http or https, nothing
// else (a mail or telephone address hands text from a page to another program's own parameters, such as a
// mail client's attachment list).
#pragma once

#include <cstddef>
#include <string_view>

namespace tessaron {

// Longer addresses are refused before any other check.
inline constexpr std::size_t kShellOpenAddressLimit = 8192;

// An address of at most kShellOpenAddressLimit bytes that starts with "http://" or "https://", then a word character (letter, digit or "_") and at least one more character; it holds
// no control character anywhere. Linear in the address's length.
bool shell_open_allowed(std::string_view address);

}  // namespace tessaron
