// The content security policies of the web user interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaron {

std::string production_content_security_policy();
std::string development_content_security_policy();

// The policy sent with a page: the given policy with the script hashes added to script-src after its
// configured sources.
std::string page_content_security_policy(const std::string& policy, const std::vector<std::string_view>& hashes);

}  // namespace tessaron
