// The two pages of the loopback sign-in hand-off, with CR LF line ends like the answers' headers: the
// activation page posts the tokens from its URL to /token and shows the answer in its place; the
// completion page is that answer.
#pragma once

#include <string>

namespace tessaron {

const std::string& activation_page();
const std::string& completion_page();

}  // namespace tessaron
