// Credentials that the host adds to a request it sends for the page. The page never holds the user's own
// service keys: start-up installs one attacher (from the credential store), and the HTTP plug-in calls it
// for every request before the request leaves, on the request's own thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessaron {

using RequestHeaders = std::vector<std::pair<std::string, std::string>>;
// Adds or replaces headers of a request to the URL; leaves the headers alone for a URL it does not serve.
using RequestCredentialAttacher = std::function<void(const std::string& url, RequestHeaders& headers)>;

// Replaces the attacher (an empty one attaches nothing).
void set_request_credential_attacher(RequestCredentialAttacher attacher);
// Runs the installed attacher, if any.
void attach_request_credentials(const std::string& url, RequestHeaders& headers);

}  // namespace tessaron
