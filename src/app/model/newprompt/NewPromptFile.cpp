#include "app/model/newprompt/NewPromptFile.hpp"

#include <optional>
#include <utility>

#include "app/model/state/AppStateError.hpp"
#include "app/model/state/PromptLoading.hpp"
#include "veltokit/Workspace.hpp"
#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/generation/ScaffoldMetadataInference.hpp"
#include "veltokit/generation/ScaffoldText.hpp"

namespace velto::app::newprompt {
namespace {

constexpr std::string_view kPromptfileSuffix = ".velto.md";

// The prefix, as whole characters, at the very start of the line.
bool beginsWith(std::string_view line, std::string_view prefix) {
    return text::graphemePrefix(line, text::graphemeCount(prefix)) == prefix;
}

// The line's value: the key removed wherever it occurs, horizontal space trimmed, double
// quotes removed (single quotes stay).
std::string valueOf(std::string_view line, std::string_view key) {
    return text::replacingAll(text::trimWhitespace(text::replacingAll(line, key, "")), "\"", "");
}

// A vibe from the composer is already a slug; one from elsewhere must neither leave the
// workspace folder ("/", "..") nor hide the file from the index (a leading ".").
std::string safeBaseName(std::string name) {
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name.starts_with('.')) {
        name = slugify(name);
    }
    return name.empty() ? std::string(defaultBaseName) : name;
}

}  // namespace

std::string slugify(std::string_view text) { return scaffold::slugify(text); }

std::string extractFileName(std::string_view content) {
    // Walked line by line: a list of the lines of megabytes of text takes many times its size.
    std::optional<std::string> name;
    scaffold::forEachLine(content, [&](std::string_view line) {
        if (!beginsWith(line, "pulse_vibe:")) return true;
        if (std::string vibe = valueOf(line, "pulse_vibe:"); !vibe.empty()) name = safeBaseName(std::move(vibe));
        return !name;
    });
    if (name) return *name;
    scaffold::forEachLine(content, [&](std::string_view line) {
        if (beginsWith(line, "title:")) name = safeBaseName(slugify(valueOf(line, "title:")));
        return !name;
    });
    return name ? *name : std::string(defaultBaseName);
}

std::filesystem::path saveVeltoFile(std::string_view content, const std::optional<std::string>& workspacePath) {
    if (!workspacePath || workspacePath->empty()) throw AppStateError::workspaceNotSet();
    const Workspace workspace{std::filesystem::path(*workspacePath)};
    const std::string base = extractFileName(content);
    // A workspace folder that went away is not made again: a folder moved back to its place
    // would land inside the new one.
    if (workspaceFolderMissing(*workspacePath)) throw AppStateError::workspaceMissing(*workspacePath);
    for (std::size_t counter = 0;; ++counter) {
        // Not "-" + number: for that form GCC 12 warns at -O3 of a copy larger than any object
        // (-Wstringop-overflow), which a number's digits never are.
        const std::string suffix = counter == 0 ? std::string() : std::to_string(counter).insert(0, 1, '-');
        const std::filesystem::path candidate = workspace.rootURL() / (base + suffix + std::string(kPromptfileSuffix));
        if (files::writeAtomicallyIfAbsent(candidate, content)) return candidate;
    }
}

}  // namespace velto::app::newprompt
