/*
 * Starts a child with its standard output and standard error on two pipes, and collects what
 * arrives into out_ and err_ through pump, which polls both read ends and closes each one at end
 * of file. Every waiting method loops over pump in slices of at most 100 ms until its deadline,
 * its text or the child's end. waitForExit reaps the child with waitpid and caches the status in
 * exitStatus_; after that, signal and the destructor no longer send anything to the pid.
 */
#include "support/BackgroundProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace velto::testing {

namespace {

// A normal exit gives its exit code, and an end by signal gives 128 plus the signal number
// (SIGKILL, 9, gives 137); any other status gives -1.
int statusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

std::size_t countOf(std::string_view haystack, std::string_view needle) {
    std::size_t count = 0;
    // The search resumes after the end of each match, so matches do not overlap: "aa" is found
    // once in "aaa".
    for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

BackgroundProcess::BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const ProcessOptions& options) {
    int outPipe[2], errPipe[2];
    // With close-on-exec, the inherited pipe ends close at execve, and the child keeps only the
    // copies that dup2 puts on 1 and 2, which dup2 leaves open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    // argv and envp are built before fork, so the child only redirects, resets signals and calls
    // execve. The pointers stay valid because the strings live until then.
    std::vector<std::string> environment = buildEnvironment(options);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Standard input reads /dev/null, so the child sees an empty input at once.
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // The test's own signal mask and dispositions must not leak into the child.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        if (options.workingDirectory && ::chdir(options.workingDirectory->c_str()) != 0) {
            // 126 means chdir failed and 127 means execve failed; waitForExit reports them like
            // any other exit code.
            _exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

BackgroundProcess::~BackgroundProcess() {
    // A reaped pid may already belong to another process, so only an unreaped child is killed and
    // then waited for, retrying on EINTR.
    if (!exitStatus_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeIfOpen(outFd_);
    closeIfOpen(errFd_);
}

BackgroundProcess::Pumped BackgroundProcess::pump(std::chrono::milliseconds timeout) {
    if (outFd_ < 0 && errFd_ < 0) {
        return Pumped::closed;
    }
    pollfd fds[2];
    int n = 0;
    if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    // A poll error such as EINTR is treated like a timeout.
    int ready = ::poll(fds, n, static_cast<int>(timeout.count()));
    if (ready <= 0) {
        return Pumped::nothing;
    }
    for (int i = 0; i < n; ++i) {
        // POLLHUP counts as ready too; the read then returns 0 and the end is closed.
        if (fds[i].revents == 0) continue;
        char buffer[65536];
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        bool isOut = fds[i].fd == outFd_;
        if (got > 0) {
            (isOut ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            closeIfOpen(isOut ? outFd_ : errFd_);
        }
    }
    return Pumped::data;
}

void BackgroundProcess::drain() {
    // Bounded: a child that writes without pause gives what it had a moment ago.
    for (int round = 0; round < 64 && pump(std::chrono::milliseconds(0)) == Pumped::data; ++round) {
    }
}

const std::string& BackgroundProcess::out() {
    drain();
    return out_;
}

const std::string& BackgroundProcess::err() {
    drain();
    return err_;
}

bool BackgroundProcess::waitForText(const std::string& collected, std::string_view text,
                                    std::chrono::milliseconds timeout, std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (countOf(collected, text) < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Once both pipes have closed, no more text can arrive, so one last count decides the
        // result.
        if (left.count() <= 0 || pump(std::min(left, std::chrono::milliseconds(100))) == Pumped::closed) {
            return countOf(collected, text) >= count;
        }
    }
    return true;
}

bool BackgroundProcess::waitForError(std::string_view text, std::chrono::milliseconds timeout, std::size_t count) {
    return waitForText(err_, text, timeout, count);
}

bool BackgroundProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout, std::size_t count) {
    return waitForText(out_, text, timeout, count);
}

void BackgroundProcess::collectFor(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        if (pump(std::min(left, std::chrono::milliseconds(100))) == Pumped::closed) {
            // With both pipes closed, pump would return at once, so the rest of the window is
            // slept instead of spun.
            std::this_thread::sleep_for(left);
            return;
        }
    }
}

void BackgroundProcess::signal(int number) {
    if (!exitStatus_) {
        ::kill(pid_, number);
    }
}

std::optional<int> BackgroundProcess::waitForExit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitStatus_) {
        int status = 0;
        // WNOHANG keeps the pipes pumped while waiting, so a child blocked on a full pipe can
        // still reach its end.
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exitStatus_ = statusOf(status);
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // The pipes can close before the child can be reaped; the short sleep keeps this loop from
        // spinning.
        if (pump(std::min(left, std::chrono::milliseconds(50))) == Pumped::closed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Take what the child left in the pipes.
    while (pump(std::chrono::milliseconds(0)) == Pumped::data) {
    }
    return exitStatus_;
}

BackgroundProcess startVelto(const std::vector<std::string>& arguments, const ProcessOptions& options) {
    return BackgroundProcess(veltoBinary(), arguments, options);
}

}  // namespace velto::testing
