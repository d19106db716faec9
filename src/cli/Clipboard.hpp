#pragma once

// Copying text to the desktop clipboard through a helper program: wl-copy under Wayland,
// else xclip or xsel under X11.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltokit/foundation/Error.hpp"

namespace velto::cli {

enum class ClipboardErrorKind { noTool, cannotStart, writeFailed, exitStatus, signal };

class ClipboardError : public CaseError<ClipboardErrorKind> {
public:
    using Kind = ClipboardErrorKind;
    // "No clipboard tool found: install wl-clipboard (Wayland), xclip or xsel (X11)."
    static ClipboardError noTool();
    // "Clipboard tool '<tool>' could not be started: <reason>"
    static ClipboardError cannotStart(const std::string& tool, const std::string& reason);
    // "Clipboard tool '<tool>' did not take the text: <reason>"
    static ClipboardError writeFailed(const std::string& tool, const std::string& reason);
    // "Clipboard tool '<tool>' failed with exit status <status>"
    static ClipboardError exitStatus(const std::string& tool, int status);
    // "Clipboard tool '<tool>' was ended by signal <number> (<name>)"
    static ClipboardError signal(const std::string& tool, int number);

private:
    using CaseError::CaseError;
};

// One way of reaching the clipboard: the program (an absolute path) and its arguments.
struct ClipboardTool {
    std::string program;
    std::vector<std::string> arguments;
    // The X11 and Wayland helpers stay behind to hold the selection; with our standard
    // output they would keep a reader of it (a pipe, a test) waiting, so theirs goes to
    // /dev/null.
    bool discardOutput = false;

    friend bool operator==(const ClipboardTool&, const ClipboardTool&) = default;
};

// What the choice of tool depends on; `current()` reads it from the process environment.
struct ClipboardEnvironment {
    std::optional<std::string> path;            // PATH
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string> display;         // DISPLAY

    static ClipboardEnvironment current();
};

// The first usable tool: wl-copy when WAYLAND_DISPLAY is set; xclip, then xsel when
// DISPLAY is set. Programs are looked up in the absolute folders of PATH only.
std::optional<ClipboardTool> findClipboardTool(const ClipboardEnvironment& environment);

// Runs `tool` with `text` on its standard input and waits for it. Throws ClipboardError
// unless the tool took the whole text and exited with status 0. SIGPIPE from a tool that
// went away early cannot end the process.
void runClipboardTool(const ClipboardTool& tool, std::string_view text);

// Puts `text` on the clipboard with the tool the current environment offers.
void copyToClipboard(std::string_view text);

}  // namespace velto::cli
