#pragma once

#include <string>
#include <string_view>

namespace velto::cli {

// Makes a path typed on the command line absolute: "/..." unchanged, "~", "~/..." and
// "~user/..." tilde-expanded, anything else joined to the current folder with one "/"
// ("." and ".." are kept). A "~user" that names no user is joined like any other
// relative path. When the current folder cannot be named the path stays as typed.
// Never fails.
std::string resolvePath(std::string_view path);

}  // namespace velto::cli
