/*
 * Creates new Promptfiles on disk. createPromptfile checks and trims the title, makes the root
 * folder, and picks the file name from the given name or from slugify's slug of the title. It
 * refuses a taken name unless overwriting, builds the front matter with buildPromptfileContent and
 * writes it atomically. The error factories give each failure kind its message and values.
 */
#include "veltokit/PromptfileTemplate.hpp"

#include <sys/stat.h>

#include <string_view>

#include "veltokit/foundation/Files.hpp"
#include "veltokit/foundation/Text.hpp"
#include "veltokit/foundation/Uuid.hpp"
#include "veltokit/parsing/YamlQuoting.hpp"

namespace velto {

namespace {

constexpr std::string_view promptfileSuffix = ".velto.md";

// The size check comes first, so substr never gets a start past the end of a short text.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// lstat does not follow links, so any entry counts as taken, including a dangling symlink.
bool entryExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

PromptfileTemplateError PromptfileTemplateError::invalidFileName(const std::string& name) {
    return PromptfileTemplateError(Kind::invalidFileName, {name}, "Invalid file name: " + name);
}

PromptfileTemplateError PromptfileTemplateError::fileExists(const std::string& path) {
    return PromptfileTemplateError(Kind::fileExists, {path}, "File already exists at " + path);
}

PromptfileTemplateError PromptfileTemplateError::emptyTitle() {
    return PromptfileTemplateError(Kind::emptyTitle, {}, "Title cannot be empty.");
}

std::filesystem::path PromptfileTemplate::createPromptfile(
    const std::string& title, const std::string& pulseMode, const std::string& pulseVibe,
    const std::optional<std::string>& author, const std::optional<std::string>& goal,
    const std::vector<std::string>& tags, const std::optional<std::string>& fileName,
    const std::filesystem::path& rootURL, Confidentiality confidentiality, bool overwrite) {
    // Trimming first makes a title of only spaces throw emptyTitle before any folder is made.
    const std::string trimmedTitle = text::trim(title);
    if (trimmedTitle.empty()) {
        throw PromptfileTemplateError::emptyTitle();
    }

    // Made absolute so the returned path and the path in a fileExists error are absolute.
    const std::filesystem::path root = rootURL.is_absolute() ? rootURL : std::filesystem::absolute(rootURL);
    files::createDirectories(root);

    const std::string id = makeUuid();

    std::string name;
    if (fileName && !text::isBlank(*fileName)) {
        // Rejecting both separators keeps the file directly inside root: "a/b" or "a\b" throws.
        if (fileName->find_first_of("/\\") != std::string::npos) {
            throw PromptfileTemplateError::invalidFileName(*fileName);
        }
        name = *fileName;
        // "notes" becomes "notes.velto.md"; "x.velto.md" is left as it is.
        if (!endsWith(name, promptfileSuffix)) {
            name += promptfileSuffix;
        }
    } else {
        // "Hello, World!" slugs to "hello-world", giving "hello-world.velto.md"; a title such as
        // "!!!" slugs to empty and gives "prompt.velto.md".
        const std::string slug = slugify(trimmedTitle);
        name = (slug.empty() ? std::string("prompt") : slug) + std::string(promptfileSuffix);
    }

    const std::filesystem::path file = root / name;
    // This check only fails early; the IfAbsent write below still catches a name taken after it.
    if (!overwrite && entryExists(file)) {
        throw PromptfileTemplateError::fileExists(file.string());
    }

    const std::string content =
        buildPromptfileContent(id, trimmedTitle, pulseMode, pulseVibe, author, confidentiality, goal, tags);
    if (overwrite) {
        files::writeAtomically(file, content);
    } else if (!files::writeAtomicallyIfAbsent(file, content)) {
        // Another writer took the name after the check above: keep its file.
        throw PromptfileTemplateError::fileExists(file.string());
    }
    return file;
}

std::string PromptfileTemplate::slugify(const std::string& title) {
    std::string slug;
    // Clusters are judged whole, so a base with its combining marks is kept or replaced together.
    // A cluster is kept when any of its code points is "-" or a letter, mark or number.
    for (const std::string& cluster : text::graphemes(text::lowercased(title))) {
        bool keep = false;
        for (const char32_t c : text::codePoints(cluster)) {
            if (c == U'-' || text::isLetterMarkOrNumber(c)) {
                keep = true;
                break;
            }
        }
        if (keep) {
            slug += cluster;
        } else if (slug.empty() || slug.back() != '-') {
            // Each run of dropped clusters yields a single "-": ", " in "hello, world" gives one.
            slug.push_back('-');
        }
    }
    // Collapse the runs a kept "-" cluster can still form, then trim the ends.
    std::string collapsed;
    for (const char c : slug) {
        // A kept "-" can follow an inserted one: "a -b" builds "a--b", which becomes "a-b".
        if (c == '-' && !collapsed.empty() && collapsed.back() == '-') {
            continue;
        }
        collapsed.push_back(c);
    }
    const auto first = collapsed.find_first_not_of('-');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = collapsed.find_last_not_of('-');
    // last is at or after first here, since first found a non "-" character.
    return collapsed.substr(first, last - first + 1);
}

std::string PromptfileTemplate::buildPromptfileContent(const std::string& id, const std::string& title,
                                                       const std::string& pulseMode, const std::string& pulseVibe,
                                                       const std::optional<std::string>& author,
                                                       Confidentiality confidentiality,
                                                       const std::optional<std::string>& goal,
                                                       const std::vector<std::string>& tags) {
    using yaml::doubleQuoted;
    // Every value is double-quoted, so ids, titles and tags read back as strings exactly as
    // written.
    std::string content = "---\n";
    content += "id: " + doubleQuoted(id) + "\n";
    content += "pulse_mode: " + doubleQuoted(pulseMode) + "\n";
    content += "pulse_vibe: " + doubleQuoted(pulseVibe) + "\n";
    content += "confidentiality: " + doubleQuoted(rawValue(confidentiality)) + "\n";
    content += "title: " + doubleQuoted(title) + "\n";
    // Author is trimmed and left out when blank; goal is written untrimmed when not blank.
    if (author && !text::isBlank(*author)) {
        content += "author: " + doubleQuoted(text::trim(*author)) + "\n";
    }
    if (goal && !text::isBlank(*goal)) {
        content += "goal: " + doubleQuoted(*goal) + "\n";
    }
    std::string tagList;
    // With no non-blank tags, no tags line is written at all.
    for (const auto& tag : tags) {
        const std::string trimmed = text::trim(tag);
        if (trimmed.empty()) {
            continue;
        }
        if (!tagList.empty()) {
            tagList += ", ";
        }
        tagList += doubleQuoted(trimmed);
    }
    if (!tagList.empty()) {
        content += "tags: [" + tagList + "]\n";
    }
    content += "---\n\nWrite your prompt here.\n";
    return content;
}

}  // namespace velto
