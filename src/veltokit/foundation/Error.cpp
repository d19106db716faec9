#include "veltokit/foundation/Error.hpp"

#include <cstring>

namespace velto {

PlatformError PlatformError::fromErrno(const std::string& action, const std::string& path, int code) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return PlatformError(action + " '" + path + "': " + text, code, path);
}

}  // namespace velto
