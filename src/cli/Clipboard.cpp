/*
 * Finds a clipboard helper program and pipes text into it. findClipboardTool picks a helper from
 * the display variables and looks it up only in absolute PATH folders. runClipboardTool makes a
 * close-on-exec pipe, spawns the helper with the pipe's read end as its standard input, writes the
 * text with SIGPIPE blocked, then waits for it and turns the outcome into a ClipboardError.
 * copyToClipboard chains these three steps: read the current environment, find a tool, run it. The
 * ClipboardError factories build each message together with the parts (tool, reason or number)
 * kept beside it.
 */
#include "cli/Clipboard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "veltokit/foundation/Environment.hpp"

extern char** environ;

namespace velto::cli {

ClipboardError ClipboardError::noTool() {
    return ClipboardError(Kind::noTool, {},
                          "No clipboard tool found: install wl-clipboard (Wayland), xclip or xsel (X11).");
}

ClipboardError ClipboardError::cannotStart(const std::string& tool, const std::string& reason) {
    return ClipboardError(Kind::cannotStart, {tool, reason},
                          "Clipboard tool '" + tool + "' could not be started: " + reason);
}

ClipboardError ClipboardError::writeFailed(const std::string& tool, const std::string& reason) {
    return ClipboardError(Kind::writeFailed, {tool, reason},
                          "Clipboard tool '" + tool + "' did not take the text: " + reason);
}

ClipboardError ClipboardError::exitStatus(const std::string& tool, int status) {
    return ClipboardError(Kind::exitStatus, {tool, std::to_string(status)},
                          "Clipboard tool '" + tool + "' failed with exit status " + std::to_string(status));
}

ClipboardError ClipboardError::signal(const std::string& tool, int number) {
    std::string name;
    // sigabbrev_np gives the name without the "SIG" prefix, or null for a number it does not know;
    // then the message ends with the bare number. For example, 15 gives "... ended by signal 15
    // (SIGTERM)".
    if (const char* abbreviation = sigabbrev_np(number)) {
        name = std::string(" (SIG") + abbreviation + ")";
    }
    return ClipboardError(Kind::signal, {tool, std::to_string(number)},
                          "Clipboard tool '" + tool + "' was ended by signal " + std::to_string(number) + name);
}

ClipboardEnvironment ClipboardEnvironment::current() {
    // A variable that is not set stays nullopt, apart from one set to the empty text; isSet treats
    // both alike, while findProgram treats a missing PATH differently from an empty one.
    ClipboardEnvironment environment;
    environment.path = env::value("PATH");
    environment.waylandDisplay = env::value("WAYLAND_DISPLAY");
    environment.display = env::value("DISPLAY");
    return environment;
}

namespace {

std::string errorText(int code) {
    char buffer[256];
    // Assigning the result to std::string relies on the GNU strerror_r, which returns a pointer
    // either into buffer or to a static text; the copy is made before buffer goes out of scope.
    return strerror_r(code, buffer, sizeof buffer);
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to an executable regular file counts; folders and
    // other non-regular files are rejected even when they carry the execute bit.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

// Relative PATH entries (and empty ones, which mean the current folder) are skipped: the
// folder the tool happens to run in must not decide which program receives the text.
std::optional<std::string> findProgram(const std::optional<std::string>& searchPath, std::string_view name) {
    // Only a missing PATH falls back to the default folders. A PATH set to the empty text is one
    // empty entry, which is skipped, so nothing is found. For example, "/usr/bin::bin" tries only
    // /usr/bin/<name>, because the empty entry and "bin" are both skipped.
    std::string_view folders = searchPath ? std::string_view(*searchPath) : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto end = folders.find(':');
        std::string_view folder = folders.substr(0, end);
        if (!folder.empty() && folder.front() == '/') {
            std::string candidate(folder);
            // "/opt/" and "/opt" both give "/opt/<name>".
            if (candidate.back() != '/') {
                candidate.push_back('/');
            }
            candidate.append(name);
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        // When there is no ':', end is npos; the check above has already returned, so
        // remove_prefix never gets npos + 1.
        folders.remove_prefix(end + 1);
    }
}

// Moves a descriptor above the standard ones, so that arranging the child's 0, 1 and 2
// cannot clobber it (it could be one of them when the tool was started with one closed).
int aboveStandardDescriptors(int fd) {
    if (fd > STDERR_FILENO) {
        return fd;
    }
    // Takes the lowest free descriptor of 3 or more, still close-on-exec. The original is closed
    // whether or not the copy worked, and errno is saved around close so the caller sees why the
    // copy failed. Returns -1 on failure.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int code = errno;
    ::close(fd);
    errno = code;
    return moved;
}

class FileActions {
public:
    // Each wrapper ties init to destroy, so the throws in runClipboardTool that follow their
    // construction cannot leak them.
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Writes everything to the pipe with SIGPIPE blocked in this thread, so that a tool that
// quits early yields EPIPE instead of ending the process. Returns 0 or the errno.
int writeWithoutSigpipe(int fd, std::string_view bytes) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    // Checked before blocking: if a SIGPIPE was already pending, the drain below is skipped so
    // that it does not swallow that earlier signal.
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);

    int failure = 0;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = errno;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }

    if (failure == EPIPE && !alreadyPending) {
        // Take the SIGPIPE this write raised before the mask is restored.
        timespec noWait{0, 0};
        // With a zero timeout, sigtimedwait returns at once; the loop repeats only on EINTR and
        // ends once the signal is taken or none is there.
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return failure;
}

}  // namespace

std::optional<ClipboardTool> findClipboardTool(const ClipboardEnvironment& environment) {
    // Wayland is tried first, so a session that also sets DISPLAY gets wl-copy when it is
    // installed; xclip is preferred over xsel.
    if (isSet(environment.waylandDisplay)) {
        if (auto program = findProgram(environment.path, "wl-copy")) {
            return ClipboardTool{*program, {}, true};
        }
    }
    if (isSet(environment.display)) {
        if (auto program = findProgram(environment.path, "xclip")) {
            return ClipboardTool{*program, {"-selection", "clipboard"}, true};
        }
        if (auto program = findProgram(environment.path, "xsel")) {
            return ClipboardTool{*program, {"--clipboard", "--input"}, true};
        }
    }
    return std::nullopt;
}

void runClipboardTool(const ClipboardTool& tool, std::string_view text) {
    const std::string& name = tool.program;
    int ends[2];
    // Close-on-exec: a child holding a copy of the write end would never see end of input.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw ClipboardError::cannotStart(name, errorText(errno));
    }
    int readEnd = aboveStandardDescriptors(ends[0]);
    int writeEnd = aboveStandardDescriptors(ends[1]);
    // errno still holds the failure from aboveStandardDescriptors, which restored it after its
    // close.
    if (readEnd < 0 || writeEnd < 0) {
        int code = errno;
        if (readEnd >= 0) ::close(readEnd);
        if (writeEnd >= 0) ::close(writeEnd);
        throw ClipboardError::cannotStart(name, errorText(code));
    }

    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), readEnd, STDIN_FILENO);
    if (tool.discardOutput) {
        // Standard output is opened on /dev/null first, then copied onto standard error, so both
        // end up there.
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    }
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // Resets SIGPIPE to its default action in the child, because an ignored disposition in this
    // process would otherwise carry over across exec.
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.program.c_str()));
    for (const auto& argument : tool.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does no PATH search, which is why program must be the absolute path findProgram
    // returned; the child gets this process's whole environment.
    int spawnResult = ::posix_spawn(&pid, tool.program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    ::close(readEnd);
    if (spawnResult != 0) {
        ::close(writeEnd);
        throw ClipboardError::cannotStart(name, errorText(spawnResult));
    }

    int writeFailure = writeWithoutSigpipe(writeEnd, text);
    ::close(writeEnd);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw ClipboardError::writeFailed(name, errorText(errno));
        }
    }
    // A signal or a nonzero exit is reported before a write failure, so a tool that quit with an
    // error names that error rather than the EPIPE it caused.
    if (WIFSIGNALED(status)) {
        throw ClipboardError::signal(name, WTERMSIG(status));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        throw ClipboardError::exitStatus(name, WEXITSTATUS(status));
    }
    if (writeFailure != 0) {
        throw ClipboardError::writeFailed(name, errorText(writeFailure));
    }
}

void copyToClipboard(std::string_view text) {
    auto tool = findClipboardTool(ClipboardEnvironment::current());
    if (!tool) {
        throw ClipboardError::noTool();
    }
    runClipboardTool(*tool, text);
}

}  // namespace velto::cli
