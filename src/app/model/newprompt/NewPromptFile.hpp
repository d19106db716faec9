#pragma once

// Where a Promptfile made in the new-prompt sheet goes: a new "<name>.velto.md" in the
// workspace root, named after its pulse vibe (else its title), never replacing anything.
// No Qt in here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::app::newprompt {

inline constexpr std::string_view defaultBaseName = "new-prompt";

// The slug of a file name: lower-cased; each character with no letter, mark or number and
// no "-" becomes "-"; runs of "-" collapsed; "-" trimmed at both ends. Accented letters and
// other scripts stay. The composer makes its pulse vibes by this same rule.
std::string slugify(std::string_view text);

// The file's base name for a Promptfile text: the first "pulse_vibe:" line with a value
// (the prefix removed everywhere in the line, horizontal space trimmed, double quotes
// removed), as written; else the slug of the first "title:" line cleaned the same way;
// else "new-prompt". Prefixes count only at the very start of a line, in that letter case.
// A value that could leave the workspace folder or hide the file (holding "/" or NUL,
// starting with ".") is replaced by its slug, and an empty name by "new-prompt".
std::string extractFileName(std::string_view content);

// Writes `content` as a new Promptfile in the workspace root and returns its path. Throws
// AppStateError::workspaceNotSet when there is no workspace path (or it is empty),
// AppStateError::workspaceMissing when nothing is at that path (the folder is never made),
// and PlatformError when the file cannot be written. The name is "<base>.velto.md", else "<base>-1.velto.md",
// "<base>-2.velto.md"... while anything (a file, a folder, a link) holds it; each name is
// taken with a publish that never replaces, so a writer racing for the same name makes
// this one go on to the next.
std::filesystem::path saveVeltoFile(std::string_view content, const std::optional<std::string>& workspacePath);

}  // namespace velto::app::newprompt
