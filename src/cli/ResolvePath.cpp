/*
 * Makes a command-line path absolute: absolute paths are kept, tilde forms are expanded, and
 * anything else is prefixed with the current folder.
 */
#include "cli/ResolvePath.hpp"

#include "veltokit/foundation/Environment.hpp"

namespace velto::cli {

std::string resolvePath(std::string_view path) {
    std::string result(path);
    if (!result.empty() && result.front() == '/') {
        return result;
    }
    if (!result.empty() && result.front() == '~') {
        result = env::expandTilde(result);
        // An expansion that stays relative, such as an unknown "~user", falls through and is
        // joined like any relative path.
        if (!result.empty() && result.front() == '/') {
            return result;
        }
    }
    auto folder = env::currentDirectory();
    if (!folder) {
        return result;
    }
    // The slash is added only when missing, so a current folder of "/" gives "/x", not "//x".
    if (folder->empty() || folder->back() != '/') {
        folder->push_back('/');
    }
    return *folder + result;
}

}  // namespace velto::cli
