/*
 * Works out a workspace root from an argument, VELTO_WORKSPACE or the default, and turns stored or
 * saved paths into absolute ones. The constructor fixes the root once through absoluteRoot. Every
 * later resolvePath join therefore starts from an absolute root without trailing slashes, unless
 * the current folder could not be read.
 */
#include "veltokit/Workspace.hpp"

#include "veltokit/foundation/Environment.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto {

namespace {

std::string absoluteRoot(std::string path) {
    if (path.empty() || path.front() != '/') {
        // A folder that cannot be named keeps the relative text: resolving never fails.
        if (auto cwd = env::currentDirectory()) {
            std::string base = *cwd;
            if (base.empty() || base.back() != '/') {
                base += '/';
            }
            path = base + path;
        }
    }
    // Stops at one character so the root "/" survives; for example "/a/b//" becomes "/a/b".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

Workspace::Workspace(std::filesystem::path rootURL) : rootURL_(absoluteRoot(rootURL.string())) {}

Workspace Workspace::resolve(const std::optional<std::string>& path) {
    std::string chosen;
    if (auto given = givenPath(path)) {
        chosen = *given;
    } else if (auto fromEnvironment = givenPath(env::value("VELTO_WORKSPACE"))) {
        chosen = *fromEnvironment;
    } else {
        chosen = std::string(defaultPath);
    }
    // The tilde is expanded before the constructor, so "~/x" is never prefixed with the current
    // folder.
    return Workspace(env::expandTilde(chosen));
}

std::optional<std::string> Workspace::givenPath(const std::optional<std::string>& text) {
    if (!text || text::isBlank(*text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> Workspace::savedPath(std::string_view text) {
    std::string path = text::trim(text);
    if (path.empty()) {
        return std::nullopt;
    }
    path = env::expandTilde(path);
    if (path.front() != '/') {
        // A relative setting such as "notes" becomes "~/notes" and is expanded again, placing it
        // below the home folder.
        path = env::expandTilde("~/" + path);
    }
    return path;
}

std::string Workspace::resolvePath(std::string_view path) const {
    if (!path.empty() && path.front() == '/') {
        return std::string(path);
    }
    if (!path.empty() && path.front() == '~') {
        return env::expandTilde(path);
    }
    std::string root = rootURL_.string();
    if (path.empty()) {
        return root;
    }
    // A separator is added only when missing, so a root "/" joined with "a" gives "/a", not "//a".
    if (root.empty() || root.back() != '/') {
        root += '/';
    }
    return root + std::string(path);
}

}  // namespace velto
