// velto-bench-app-session: times velto-app on a desktop session (run it inside
// tests/app/run-in-session, which gives it an X server, a session bus and a home of its own),
// against a trivial Qt Widgets program measured in the same run:
//
//   velto-bench-app-session --app <velto-app> --trivial <velto-bench-trivial-window>
//                           --workspace <folder> --small-workspace <folder> [--rounds N]
//                           [--opens N] [--reloads N] [--long-reloads N]
//
// - start: from starting `velto-app --open-palette` while none runs (a person's shortcut or the
//   desktop's Open Palette action) to its palette shown with the list filled, with the
//   session's tray docked as on a desktop with a panel, on the small workspace and on the large
//   one, and from starting the trivial program to its empty 600×400 window shown (rounds take
//   the three in turn);
// - hot key: from the hot key pressed (XTest) in a running velto-app with the large workspace
//   loaded (started without an option, as at login: only its tray icon shows) to its palette
//   shown;
// - memory: resident memory of velto-app with the large workspace loaded (after the palette's
//   first opening and closing) and of the trivial program showing its window; of velto-app
//   again after `--opens` openings and closings of the palette and `--reloads` reloads spread
//   among them; and once more after further reloads, back to back, up to `--long-reloads`
//   in all. Each is read once velto-app is idle.
// velto-app reports its moments on standard error (QT_LOGGING_RULES, app/model/TimingLog);
// the trivial program writes "shown". Prints one JSON object: times in milliseconds,
// memory in KiB, the reload phases' lengths in seconds. Exits 1 when something does not
// happen within a minute.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

extern "C" char** environ;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A child whose standard error is read as it comes.
class Child {
public:
    Child(const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment) {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> argv, envp;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(pipeFds[1], STDERR_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(pipeFds[1]);
        fd_ = pipeFds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(fd_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads standard error until it holds `text` `count` times in all.
    void waitFor(const std::string& text, std::size_t count = 1) {
        if (!readUntil(text, count, 60s)) throw std::runtime_error("no '" + text + "' within a minute: " + output_);
    }

    // The same, false once `timeout` has passed.
    bool readUntil(const std::string& text, std::size_t count, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (occurrences(text) < count) {
            if (Clock::now() > deadline) return false;
            pollfd descriptor{fd_, POLLIN, 0};
            if (poll(&descriptor, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("the program ended before '" + text + "': " + output_);
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::size_t occurrences(const std::string& text) const {
        std::size_t count = 0;
        for (std::size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++count;
        return count;
    }

    // Resident memory now, in KiB.
    long residentKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        throw std::runtime_error("no VmRSS for the program");
    }

    int end() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    int waitForExit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

// The X server, as the keyboard and the window list.
class Display {
public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        symbols_ = xcb_key_symbols_alloc(connection_);
    }
    ~Display() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(connection_);
    }

    // Presses the keys together, then lets them go in reverse order.
    void press(const std::vector<xcb_keysym_t>& keys) {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t key : keys) {
            xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols_, key);
            if (!found || *found == XCB_NO_SYMBOL) throw std::runtime_error("no key code for a key");
            codes.push_back(*found);
            std::free(found);
        }
        for (xcb_keycode_t code : codes) fake(XCB_KEY_PRESS, code);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
        sync();
    }

    // The mapped top-level window titled `title`, or none.
    xcb_window_t shownWindow(const std::string& title) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return XCB_NONE;
        xcb_window_t found = XCB_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable && name(children[i]) == title) found = children[i];
        }
        std::free(tree);
        return found;
    }

    // Escape in the window titled `title`, as a person closes it; returns once it is gone.
    void close(const std::string& title) {
        const xcb_window_t window = shownWindow(title);
        if (window == XCB_NONE) throw std::runtime_error("no window " + title + " to close");
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        press({0xff1b});  // Escape
        const auto deadline = Clock::now() + 60s;
        while (shownWindow(title) != XCB_NONE) {
            if (Clock::now() > deadline) throw std::runtime_error(title + " stayed open");
            std::this_thread::sleep_for(2ms);
        }
    }

private:
    void fake(std::uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(connection_, type, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
    }

    // A round trip: the server has handled every request sent before it.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    std::string name(xcb_window_t window) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string text;
        if (property) {
            text.assign(static_cast<const char*>(xcb_get_property_value(property)),
                        static_cast<std::size_t>(xcb_get_property_value_length(property)));
        }
        std::free(property);
        return text;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_key_symbols_t* symbols_;
};

// velto-app's default hot key, Ctrl+Alt+Shift+S.
const std::vector<xcb_keysym_t> hotKeyChord{0xffe3, 0xffe9, 0xffe1, 0x0073};

std::string numbers(const std::vector<double>& values) {
    std::ostringstream text;
    text << "[";
    for (std::size_t i = 0; i < values.size(); ++i) text << (i ? ", " : "") << values[i];
    return text.str() + "]";
}

// velto-app's settings in the session's own home: the workspace, nothing else.
void chooseWorkspace(const std::filesystem::path& config, const std::string& workspace) {
    std::filesystem::create_directories(config / "velto");
    std::ofstream(config / "velto/com.velto.app.json") << R"({"velto.workspacePath": ")" << workspace << R"("})";
}

}  // namespace

int main(int argc, char** argv) {
    std::string app, trivial, workspace, smallWorkspace;
    int rounds = 5, opens = 1000, reloads = 100, longReloads = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--app") app = value;
        else if (option == "--trivial") trivial = value;
        else if (option == "--workspace") workspace = value;
        else if (option == "--small-workspace") smallWorkspace = value;
        else if (option == "--rounds") rounds = std::stoi(value);
        else if (option == "--opens") opens = std::stoi(value);
        else if (option == "--reloads") reloads = std::stoi(value);
        else if (option == "--long-reloads") longReloads = std::stoi(value);
    }
    if (app.empty() || trivial.empty() || workspace.empty() || smallWorkspace.empty() || rounds < 1 || opens < 1 ||
        reloads < 1 || longReloads < reloads) {
        std::fprintf(stderr, "usage: velto-bench-app-session --app A --trivial T --workspace W --small-workspace S "
                             "[--rounds N] [--opens N] [--reloads N] [--long-reloads N >= reloads]\n");
        return 64;
    }
    try {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        if (!config) throw std::runtime_error("run inside tests/app/run-in-session");
        const std::vector<std::string> appEnvironment{"QT_LOGGING_RULES=velto.app.timing.info=true"};
        const std::string shown = "palette shown: ";
        const std::string loaded = "prompts loaded: ";
        Display display;

        std::vector<double> startTrivial, startSmall, startApp, hotKey;
        const auto startApplication = [&](const std::string& folder, std::vector<double>& times) {
            chooseWorkspace(config, folder);
            const auto start = Clock::now();
            Child velto({app, "--open-palette"}, appEnvironment);
            velto.waitFor(shown);
            times.push_back(millisecondsSince(start));
            velto.end();
        };
        for (int round = 0; round < rounds; ++round) {
            // Each round starts with another of the three, so that none always follows the same.
            for (int turn = 0; turn < 3; ++turn) {
                switch ((round + turn) % 3) {
                case 0: {
                    const auto start = Clock::now();
                    Child window({trivial}, {});
                    window.waitFor("shown");
                    startTrivial.push_back(millisecondsSince(start));
                    window.waitForExit();
                    break;
                }
                case 1: startApplication(smallWorkspace, startSmall); break;
                default: startApplication(workspace, startApp); break;
                }
            }
        }

        long trivialKiB = 0;
        {
            Child window({trivial, "--stay"}, {});
            window.waitFor("shown");
            std::this_thread::sleep_for(300ms);
            trivialKiB = window.residentKiB();
            window.end();
        }

        // Started without an option, as at login, velto-app shows nothing but its icon in the
        // session's tray until the hot key is pressed; it grabs the key a moment after it starts.
        chooseWorkspace(config, workspace);
        Child velto({app}, appEnvironment);
        velto.waitFor(loaded);
        const auto opened = Clock::now() + 60s;
        for (;;) {
            if (display.shownWindow("Velto") == XCB_NONE) display.press(hotKeyChord);
            if (velto.readUntil(shown, 1, 500ms)) break;
            if (Clock::now() > opened) {
                throw std::runtime_error("the hot key opened no palette within a minute: " + velto.output());
            }
        }
        std::size_t palettes = 1, loads = velto.occurrences(loaded);
        display.close("Velto");
        // Memory is read once velto-app is idle: the desktop search's items are written
        // after the list shows.
        constexpr auto settle = 2s;
        std::this_thread::sleep_for(settle);
        const long loadedKiB = velto.residentKiB();

        const auto openAndClose = [&](std::vector<double>* times) {
            const auto start = Clock::now();
            display.press(hotKeyChord);
            velto.waitFor(shown, ++palettes);
            if (times) times->push_back(millisecondsSince(start));
            display.close("Velto");
        };
        for (int round = 0; round < rounds * 4; ++round) openAndClose(&hotKey);

        const auto reload = [&] {
            Child call({"/usr/bin/gdbus", "call", "--session", "--dest", "com.velto.app", "--object-path", "/com/velto/app",
                        "--method", "com.velto.app.Intents.ReloadPrompts"},
                       {});
            if (call.waitForExit() != 0) throw std::runtime_error("the reload call failed");
            velto.waitFor(loaded, ++loads);
        };
        auto phase = Clock::now();
        const int every = std::max(1, opens / reloads);
        int reloaded = 0;
        for (int open = 1; open <= opens; ++open) {
            openAndClose(nullptr);
            if (open % every == 0 && reloaded < reloads) {
                reload();
                ++reloaded;
            }
        }
        for (; reloaded < reloads; ++reloaded) reload();
        std::this_thread::sleep_for(settle);
        const long churnedKiB = velto.residentKiB();
        const double churnSeconds = millisecondsSince(phase) / 1000;

        // A program that lives in the tray all day reloads again and again: its memory should
        // level off, not keep growing.
        phase = Clock::now();
        for (; reloaded < longReloads; ++reloaded) reload();
        std::this_thread::sleep_for(settle);
        const long longReloadedKiB = velto.residentKiB();
        const double longReloadSeconds = millisecondsSince(phase) / 1000;
        velto.end();

        std::printf("{\"startTrivial\": %s, \"startSmall\": %s, \"startApp\": %s, \"hotKey\": %s, "
                    "\"trivialKiB\": %ld, \"loadedKiB\": %ld, \"churnedKiB\": %ld, \"longReloadedKiB\": %ld, "
                    "\"opens\": %d, \"reloads\": %d, \"longReloads\": %d, \"churnSeconds\": %.1f, "
                    "\"longReloadSeconds\": %.1f}\n",
                    numbers(startTrivial).c_str(), numbers(startSmall).c_str(), numbers(startApp).c_str(),
                    numbers(hotKey).c_str(), trivialKiB, loadedKiB, churnedKiB, longReloadedKiB, opens, reloads,
                    longReloads, churnSeconds, longReloadSeconds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velto-bench-app-session: %s\n", error.what());
        return 1;
    }
}
