#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "veltokit/foundation/Error.hpp"
#include "veltokit/models/PromptDocument.hpp"

namespace velto {

enum class PromptfileTemplateErrorKind { invalidFileName, fileExists, emptyTitle };

// Why a new Promptfile was not written. values() holds the file name as given
// (invalidFileName) or the existing file's absolute path (fileExists).
class PromptfileTemplateError : public CaseError<PromptfileTemplateErrorKind> {
public:
    using Kind = PromptfileTemplateErrorKind;

    // "Invalid file name: <name>"
    static PromptfileTemplateError invalidFileName(const std::string& name);
    // "File already exists at <path>"
    static PromptfileTemplateError fileExists(const std::string& path);
    // "Title cannot be empty."
    static PromptfileTemplateError emptyTitle();

private:
    using CaseError::CaseError;
};

// Writes new, minimal Promptfiles.
class PromptfileTemplate {
public:
    PromptfileTemplate() = delete;

    // Writes a Promptfile with a fresh upper-case UUID into `rootURL` (created when
    // missing) and returns its path. The title and author are trimmed, the goal is kept
    // as given, tags are trimmed and blank ones dropped; every value reads back from the
    // file exactly as written. The file is named `fileName` (".velto.md" appended unless
    // present) or, when that is absent or blank, after the title's slug ("prompt" when
    // the slug is empty).
    //
    // Throws PromptfileTemplateError: emptyTitle before touching the disk; invalidFileName
    // for a name holding "/" or "\"; fileExists when the name is taken and `overwrite` is
    // false, also when another writer takes it while this one writes (the existing file
    // is never replaced then). Folder and write failures throw PlatformError.
    static std::filesystem::path createPromptfile(const std::string& title, const std::string& pulseMode,
                                                  const std::string& pulseVibe,
                                                  const std::optional<std::string>& author,
                                                  const std::optional<std::string>& goal,
                                                  const std::vector<std::string>& tags,
                                                  const std::optional<std::string>& fileName,
                                                  const std::filesystem::path& rootURL,
                                                  Confidentiality confidentiality, bool overwrite);

    // The slug of a text: lower-cased; each character without a letter, mark or digit
    // (other than "-") becomes "-"; runs of "-" collapsed, "-" trimmed at both ends. Empty
    // when nothing is left; the file name's "prompt" fallback is createPromptfile's own.
    static std::string slugify(const std::string& title);

private:
    static std::string buildPromptfileContent(const std::string& id, const std::string& title,
                                              const std::string& pulseMode, const std::string& pulseVibe,
                                              const std::optional<std::string>& author,
                                              Confidentiality confidentiality,
                                              const std::optional<std::string>& goal,
                                              const std::vector<std::string>& tags);
};

}  // namespace velto
