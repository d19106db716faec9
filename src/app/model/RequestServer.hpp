#pragma once

// Which server a request goes to: the key of the line it waits in (WorkLines).

#include <optional>
#include <string>

#include "veltokit/foundation/Url.hpp"

namespace velto::app {

// The server a request to `url` goes to, as scheme, host and port in lower case, the
// scheme's port when none is written ("https://api.openai.com:443"); user info and path play
// no part. Absent when the URL has no scheme or no host.
std::optional<std::string> serverOf(const Url& url);

}  // namespace velto::app
