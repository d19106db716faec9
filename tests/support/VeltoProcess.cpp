/*
 * Launches child processes for tests and collects what they print. runProcess builds the child's
 * environment with buildEnvironment, forks, and joins three pipes to the child's standard streams.
 * It then polls, feeding standardInput while draining standard output and standard error, until
 * both of those close or the deadline passes, and finally reaps the child. runThisTestProgram,
 * isolatedOptions and runVelto only fill in ProcessOptions or choose the program before calling
 * runProcess.
 */
#include "support/VeltoProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// Read directly so that the parent's whole environment can be copied when inheritEnvironment is
// set.
extern char** environ;

namespace velto::testing {

std::string veltoBinary() { return VELTO_BINARY; }
std::string sourceDirectory() { return VELTO_SOURCE_DIR; }

// A std::map collects the variables, so an entry in options.environment replaces an inherited one
// of the same name, and the result comes out sorted by name. For example, inherited PATH=/bin and
// a given PATH=/x yield the single entry PATH=/x.
std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
    std::map<std::string, std::string> vars;
    if (options.inheritEnvironment) {
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            auto eq = entry.find('=');
            // The entry is split at its first '=', so "A=b=c" becomes name A with value "b=c". An
            // entry without any '=' is dropped.
            if (eq != std::string::npos) {
                vars[entry.substr(0, eq)] = entry.substr(eq + 1);
            }
        }
    } else if (const char* path = std::getenv("PATH")) {
        // Without inheritance only PATH is carried over, and only when the parent has one.
        vars["PATH"] = path;
    }
    for (const auto& [k, v] : options.environment) {
        vars[k] = v;
    }
    std::vector<std::string> result;
    for (const auto& [k, v] : vars) {
        result.push_back(k + "=" + v);
    }
    return result;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
    // O_CLOEXEC keeps the parent's pipe ends out of the executed program. dup2 clears that flag on
    // the copies it makes at descriptors 0, 1 and 2.
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // argv and envp are built before fork, so the child does nothing but dup2, chdir, execve and
    // _exit. Their pointers refer to strings that outlive the execve call.
    std::vector<std::string> envStrings = buildEnvironment(options);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Exit status 126 means the working directory could not be entered, and 127 means execve
        // failed. The caller sees these in exitStatus just like any other exit.
        if (options.workingDirectory && chdir(options.workingDirectory->c_str()) != 0) {
            _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent has closed the child's ends of the pipes, so reads here see end-of-file once the
    // child closes its own copies.
    int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
    // A non-blocking write end means one write sends only what the pipe will take. The loop can
    // then go back to draining output, so the two processes never both block on full pipes.
    fcntl(inFd, F_SETFL, O_NONBLOCK);

    ProcessResult result;
    std::size_t written = 0;
    // With no input, the pipe closes at once and the child reads end-of-file immediately.
    if (options.standardInput.empty()) closeIfOpen(inFd);
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool killed = false;
    // The loop ends once both output pipes have closed; an input pipe that is still open is closed
    // after the loop.
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // On time-out the child is killed and its remaining output is not drained.
        if (remaining.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        // Each wait lasts at most one second or the time left, whichever is shorter. After EINTR
        // every revents is still 0, so the loop simply polls again.
        int rc = poll(fds, n, static_cast<int>(std::min<long long>(remaining.count(), 1000)));
        if (rc < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = ::write(inFd, options.standardInput.data() + written, options.standardInput.size() - written);
                if (w > 0) written += static_cast<std::size_t>(w);
                // The pipe is closed once all input has been written or a write fails, which gives
                // the child end-of-file.
                if (w < 0 || written == options.standardInput.size()) closeIfOpen(inFd);
                continue;
            }
            char buffer[65536];
            ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            std::string& target = fds[i].fd == outFd ? result.out : result.err;
            if (r > 0) {
                target.append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                if (fds[i].fd == outFd) closeIfOpen(outFd); else closeIfOpen(errFd);
            }
        }
    }
    closeIfOpen(inFd);
    closeIfOpen(outFd);
    closeIfOpen(errFd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child killed by a signal reports 128 plus the signal number; a child killed at the
        // time-out therefore reports 128 + SIGKILL.
        result.exitStatus = 128 + WTERMSIG(status);
    }
    if (killed) {
        // Appended to the error output so that a failing test shows the time-out.
        result.err += "\n[test harness: killed after time-out]";
    }
    return result;
}

ProcessResult runThisTestProgram(const std::string& filter, ProcessOptions options) {
    // One shard of one makes the child run the whole filter, even when these variables would
    // otherwise reach it from the parent.
    options.environment["GTEST_TOTAL_SHARDS"] = "1";
    options.environment["GTEST_SHARD_INDEX"] = "0";
    return runProcess(std::filesystem::read_symlink("/proc/self/exe").string(),
                      {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, options);
}

// Only the home folder is created; the XDG variables just name paths below root.
ProcessOptions isolatedOptions(const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "home");
    ProcessOptions options;
    options.inheritEnvironment = false;
    options.environment["HOME"] = (root / "home").string();
    options.environment["XDG_CONFIG_HOME"] = (root / "home/.config").string();
    options.environment["XDG_DATA_HOME"] = (root / "home/.local/share").string();
    options.environment["XDG_STATE_HOME"] = (root / "home/.local/state").string();
    options.environment["XDG_CACHE_HOME"] = (root / "home/.cache").string();
    options.environment["XDG_RUNTIME_DIR"] = (root / "runtime").string();
    options.workingDirectory = root.string();
    return options;
}

ProcessResult runVelto(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    return runProcess(veltoBinary(), arguments, options);
}

}  // namespace velto::testing
