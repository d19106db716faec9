#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/VeltoProcess.hpp"

namespace velto::testing {

// A child process that keeps running while the test talks to it: its standard output and
// standard error are collected as they arrive, and the test can wait for a text, send a
// signal and wait for the end. The child gets an empty standard input. A child still
// running when the object goes away is killed.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                      const ProcessOptions& options = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Collects output until standard error holds `text` `count` times; false after `timeout`
    // or when the child closed its output first.
    bool waitForError(std::string_view text, std::chrono::milliseconds timeout, std::size_t count = 1);
    // The same for standard output.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout, std::size_t count = 1);

    // Collects whatever arrives during `duration`.
    void collectFor(std::chrono::milliseconds duration);

    // What the child wrote so far, what waits in the pipes included: a test that only polls
    // for a window still reports what the child said.
    const std::string& out();
    const std::string& err();

    void signal(int number);
    pid_t pid() const noexcept { return pid_; }

    // Collects output until the child ends and returns its exit status (128 + signal
    // number when a signal ended it); nothing when it still runs after `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    enum class Pumped { data, nothing, closed };
    bool waitForText(const std::string& collected, std::string_view text, std::chrono::milliseconds timeout,
                     std::size_t count);
    // Reads what arrives within `timeout`.
    Pumped pump(std::chrono::milliseconds timeout);
    // Reads what is already there.
    void drain();

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::optional<int> exitStatus_;
    std::string out_;
    std::string err_;
};

// Occurrences of `needle` in `haystack`.
std::size_t countOf(std::string_view haystack, std::string_view needle);

// Runs the velto binary in the background.
BackgroundProcess startVelto(const std::vector<std::string>& arguments, const ProcessOptions& options = {});

}  // namespace velto::testing
