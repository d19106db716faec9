/*
 * Runs test code or commands without root rights: a forked child drops to a fixed unprivileged id
 * and sends its result text back through a pipe, and commands are wrapped in setpriv when the
 * process is root.
 */
#include "support/Unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace velto::testing {

namespace fs = std::filesystem;

namespace {

constexpr int cannotDropRights = 77;

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; any other failure makes it give up silently, so the
        // parent gets a shorter result.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

}  // namespace

std::optional<std::string> runUnprivileged(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        // Groups go first and the user id last, because once the user id is no longer root the
        // other calls are refused. A child not running as root keeps its rights.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedId) != 0 ||
                                 ::setuid(unprivilegedId) != 0)) {
            ::_exit(cannotDropRights);
        }
        std::string result;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = std::string("exception: ") + error.what();
        } catch (...) {
            result = "exception: unknown";
        }
        writeAll(channel[1], result);
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent closed its write end just above, so read returns 0 once the child exits and
    // closes its own.
    std::string result;
    if (pid > 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            result.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(channel[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "child not run";
    // Exit status 77 becomes nullopt, which tells the caller the rights could not be dropped, as
    // distinct from a body that failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannotDropRights) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
    return result;
}

std::pair<std::string, std::vector<std::string>> unprivilegedCommand(std::string program,
                                                                     std::vector<std::string> arguments) {
    if (::geteuid() != 0) return {std::move(program), std::move(arguments)};
    const std::string id = std::to_string(unprivilegedId);
    // Under root, "ls" with {"-l"} becomes /usr/bin/setpriv with {"--reuid=<id>", "--regid=<id>",
    // "--clear-groups", "ls", "-l"}.
    arguments.insert(arguments.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", std::move(program)});
    return {"/usr/bin/setpriv", std::move(arguments)};
}

void openToOthers(const fs::path& folder) {
    fs::permissions(folder, fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec,
                    fs::perm_options::add);
}

}  // namespace velto::testing
