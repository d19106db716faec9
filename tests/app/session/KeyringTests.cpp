// The libsecret store against a real gnome-keyring daemon on the session's private bus,
// and, in child processes, against a bus without a Secret Service and no bus at all.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/platform/LibsecretStore.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/TempDir.hpp"
#include "support/VeltoProcess.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using velto::testing::BackgroundProcess;
using velto::testing::ProcessOptions;
using velto::testing::runProcess;

// Tools are found on PATH through env(1).

struct ListedItems {
    std::vector<std::string> labels;                      // one per item
    std::multimap<std::string, std::string> attributes;  // of all of them
};

// The items of service "Velto" with this account, as secret-tool finds them (it writes the
// attributes to standard error).
ListedItems listedItems(const std::string& account) {
    ProcessOptions options;
    options.inheritEnvironment = true;
    const auto result =
        runProcess("/usr/bin/env", {"secret-tool", "search", "--all", "service", "Velto", "account", account}, options);
    ListedItems items;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) {
        if (line.starts_with("label = ")) items.labels.push_back(line.substr(8));
    }
    std::istringstream err(result.err);
    for (std::string line; std::getline(err, line);) {
        const auto equals = line.find(" = ");
        if (line.starts_with("attribute.") && equals != std::string::npos) {
            items.attributes.emplace(line.substr(10, equals - 10), line.substr(equals + 3));
        }
    }
    return items;
}

TEST(Keyring, SavesReadsReplacesAndRemovesOneItem) {
    LibsecretStore store;
    const std::string account = "round_trip";
    EXPECT_EQ(store.read(keyringService, account), std::nullopt);

    store.save("first", keyringService, account);
    EXPECT_EQ(store.read(keyringService, account), "first");
    store.save("second", keyringService, account);
    EXPECT_EQ(store.read(keyringService, account), "second");

    const auto items = listedItems(account);
    EXPECT_EQ(items.labels, std::vector<std::string>{"Velto: round_trip"});
    EXPECT_EQ(items.attributes,
              (std::multimap<std::string, std::string>{{"account", account}, {"service", "Velto"}}));

    store.remove(keyringService, account);
    EXPECT_EQ(store.read(keyringService, account), std::nullopt);
    EXPECT_TRUE(listedItems(account).labels.empty());
    EXPECT_NO_THROW(store.remove(keyringService, account));
}

TEST(Keyring, KeepsTheTextExactly) {
    LibsecretStore store;
    const std::vector<std::string> texts = {"  sk-untrimmed\n", "ключ 🔑 clé", std::string(5000, 'k')};
    for (const std::string& text : texts) {
        store.save(text, keyringService, "exact");
        EXPECT_EQ(store.read(keyringService, "exact"), text);
    }
    // Accounts are apart: another account is not touched.
    EXPECT_EQ(store.read(keyringService, "exact_other"), std::nullopt);
    store.remove(keyringService, "exact");
}

TEST(Keyring, ItemThatIsNotUtf8ReadsAsNoneAndASaveReplacesIt) {
    ProcessOptions options;
    options.inheritEnvironment = true;
    options.standardInput = "\xff\xfe key";
    const auto stored = runProcess(
        "/usr/bin/env", {"secret-tool", "store", "--label=raw", "service", "Velto", "account", "not_utf8"}, options);
    ASSERT_EQ(stored.exitStatus, 0) << stored.err;

    LibsecretStore store;
    EXPECT_EQ(store.read(keyringService, "not_utf8"), std::nullopt);
    // The other client's item is the same item.
    store.save("mended", keyringService, "not_utf8");
    EXPECT_EQ(store.read(keyringService, "not_utf8"), "mended");
    EXPECT_EQ(listedItems("not_utf8").labels, std::vector<std::string>{"Velto: not_utf8"});
    store.remove(keyringService, "not_utf8");
}

TEST(Keyring, ReadsFromWorkerThreadsWhileTheUiThreadReads) {
    LibsecretStore store;
    store.save("shared", keyringService, "threads");
    std::vector<std::optional<std::string>> seen(4 * 3);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.emplace_back([&, worker] {
            LibsecretStore own;
            for (int turn = 0; turn < 3; ++turn) seen[worker * 3 + turn] = own.read(keyringService, "threads");
        });
    }
    for (int turn = 0; turn < 3; ++turn) EXPECT_EQ(store.read(keyringService, "threads"), "shared");
    for (auto& worker : workers) worker.join();
    for (const auto& value : seen) EXPECT_EQ(value, "shared");
    store.remove(keyringService, "threads");
}

// A session bus with no Secret Service on it and no services it could start.
class BareBus {
public:
    BareBus() {
        socket_ = (folder_.path() / "bus").string();
        const auto config = folder_.path() / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << socket_
                              << "</listen><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        daemon_.emplace("/usr/bin/env", std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=2"});
        if (!daemon_->waitForError("unix:", 10s)) ADD_FAILURE() << "dbus-daemon did not start: " << daemon_->err();
    }
    std::string address() const { return "unix:path=" + socket_; }

private:
    velto::testing::TempDir folder_;
    std::string socket_;
    std::optional<BackgroundProcess> daemon_;
};

struct ProbeResult {
    int status;
    std::string out;
    std::string err;
};

ProbeResult probe(const std::filesystem::path& root, const std::string& busAddress, std::vector<std::string> arguments) {
    ProcessOptions options = velto::testing::isolatedOptions(root);
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
    // Would send libsecret's password calls to a keyring file in the home folder.
    options.environment["SECRET_BACKEND"] = "file";
    options.environment["SECRET_FILE_TEST_PASSWORD"] = "test-password";
    options.timeout = 30s;
    const auto result = runProcess(VELTO_KEYRING_PROBE, arguments, options);
    return {result.exitStatus, result.out, result.err};
}

std::vector<std::string> filesBelow(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) files.push_back(entry.path().string());
    }
    return files;
}

TEST(Keyring, WithoutASecretServiceFailsAndWritesNothing) {
    BareBus bus;
    struct Case {
        const char* name;
        std::string address;
        const char* saveErrorNames;  // what the save's error text holds
    };
    const std::vector<Case> cases = {
        {"bus without the service", bus.address(), "org.freedesktop.secrets"},
        {"no bus", "unix:path=/nonexistent/velto-bus", "connect"},
    };
    const std::regex keyringError(R"(Keyring error: -?[0-9]+ \(.+\)\n)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velto::testing::TempDir root;

        const auto saved = probe(root.path(), c.address, {"save", "openai_api_key", "sk-secret"});
        EXPECT_EQ(saved.status, 1) << saved.err;
        EXPECT_TRUE(std::regex_match(saved.err, keyringError)) << saved.err;
        EXPECT_NE(saved.err.find(c.saveErrorNames), std::string::npos) << saved.err;

        const auto read = probe(root.path(), c.address, {"read", "openai_api_key"});
        EXPECT_EQ(read.status, 3) << read.err;
        // The Settings window says so before anything is typed.
        const auto looked = probe(root.path(), c.address, {"lookup", "openai_api_key"});
        EXPECT_EQ(looked.status, 0) << looked.err;
        EXPECT_EQ(looked.out, "noKeyring\n");

        const auto removed = probe(root.path(), c.address, {"remove", "openai_api_key"});
        EXPECT_EQ(removed.status, 1) << removed.err;
        EXPECT_TRUE(std::regex_match(removed.err, keyringError)) << removed.err;

        EXPECT_EQ(filesBelow(root.path()), std::vector<std::string>{});
    }
}

// The session's login keyring, locked: the next call that needs it raises the desktop's
// unlock prompt (gcr-prompter's window), which stays up until someone answers it.
const std::string loginCollection = "/org/freedesktop/secrets/collection/login";
const std::string unlockPrompt = "^Unlock Login Keyring$";
// The bus starts the prompter when it is first needed: in a loaded sanitized run that start
// alone has taken more than half a minute.
constexpr auto promptPatience = 90s;

void lockLoginKeyring() {
    const auto locked = testing::sessionTool(
        "gdbus", {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                  "--method", "org.freedesktop.Secret.Service.Lock", "['" + loginCollection + "']"});
    ASSERT_EQ(locked.exitStatus, 0) << locked.err;
}

bool loginKeyringLocked() {
    return testing::sessionTool("gdbus", {"introspect", "--session", "--dest", "org.freedesktop.secrets",
                                          "--object-path", loginCollection, "--only-properties"})
               .out.find("Locked = true") != std::string::npos;
}

// Answers the unlock prompt (raising one first when none is up), as a person would.
void unlockLoginKeyring() {
    std::optional<BackgroundProcess> asker;
    if (!testing::windowShown(unlockPrompt)) {
        // A store into the locked collection (of an empty text: the asker gets no input) asks
        // for the unlock, whatever items there are.
        ProcessOptions options;
        options.inheritEnvironment = true;
        asker.emplace("/usr/bin/env",
                      std::vector<std::string>{"secret-tool", "store", "--label=unlock", "service", "Velto", "account",
                                               "unlock_asker"},
                      options);
        ASSERT_TRUE(testing::waitUntil([] { return testing::windowShown(unlockPrompt); }, promptPatience));
    }
    testing::typeIn(unlockPrompt, "test-password");
    testing::pressIn(unlockPrompt, "Return");
    ASSERT_TRUE(testing::waitUntil([] { return !loginKeyringLocked(); }));
    if (asker) {
        asker->waitForExit(10s);
        LibsecretStore().remove(keyringService, "unlock_asker");
    }
}

// Unlocks the login keyring again when the test ends, however it ends.
struct RelockGuard {
    ~RelockGuard() {
        if (loginKeyringLocked()) unlockLoginKeyring();
    }
};

// A read tells a stored item, a missing one and one whose unlock was refused apart: the
// first two without asking for an unlock, the last after the prompt was dismissed.
TEST(Keyring, ALookupTellsAStoredAMissingAndALockedItemApart) {
    LibsecretStore store;
    store.save("sk-looked-up", keyringService, "lookup_stored");
    EXPECT_EQ(store.lookup(keyringService, "lookup_stored"),
              (SecretLookup{SecretLookup::Outcome::found, "sk-looked-up"}));
    EXPECT_EQ(store.lookup(keyringService, "lookup_missing"), SecretLookup{});

    lockLoginKeyring();
    const RelockGuard relock;
    ASSERT_TRUE(loginKeyringLocked());
    auto missing = std::async(std::launch::async, [] { return LibsecretStore().lookup(keyringService, "lookup_missing"); });
    ASSERT_EQ(missing.wait_for(20s), std::future_status::ready) << "a missing item asked for an unlock";
    EXPECT_EQ(missing.get().outcome, SecretLookup::Outcome::absent);
    EXPECT_FALSE(testing::windowShown(unlockPrompt));

    auto locked = std::async(std::launch::async, [] { return LibsecretStore().lookup(keyringService, "lookup_stored"); });
    ASSERT_TRUE(testing::waitUntil([] { return testing::windowShown(unlockPrompt); }, promptPatience));
    testing::pressIn(unlockPrompt, "Escape");
    ASSERT_EQ(locked.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(locked.get(), (SecretLookup{SecretLookup::Outcome::locked, {}}));
    EXPECT_TRUE(loginKeyringLocked());

    unlockLoginKeyring();
    store.remove(keyringService, "lookup_stored");
}

// A key typed into Settings while the keyring is locked: nothing asks for the unlock while
// it is typed (the prompt would take the keyboard and the rest of the key with it); Return
// stores it, after the prompt, whole.
TEST(Keyring, AKeyTypedWhileTheKeyringIsLockedIsStoredWholeWhenItsEditingEnds) {
    LibsecretStore().remove(keyringService, keyringAccount::openAIKey);
    lockLoginKeyring();
    const RelockGuard relock;
    ASSERT_TRUE(loginKeyringLocked());

    velto::testing::TempDir root;
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    // The keys are missing, so nothing prompts; the hot key opens the palette.
    ASSERT_TRUE(testing::openPaletteWithHotKey()) << app.err();
    testing::pressIn(testing::paletteTitle, "ctrl+comma");
    const std::string settings = "^Settings$";
    ASSERT_TRUE(testing::waitUntil([&] { return testing::windowShown(settings); })) << app.err();
    // The AI tab: its tab, the provider, then OpenAI's key.
    testing::pressIn(settings, "Tab Tab");
    const std::string key = "sk-typed-while-locked-7d1e";
    testing::typeIn(settings, key);
    EXPECT_FALSE(testing::waitUntil([] { return testing::windowShown(unlockPrompt); }, 2s))
        << "typing asked for an unlock";

    testing::pressIn(settings, "Return");
    EXPECT_TRUE(testing::waitUntil([] { return testing::windowShown(unlockPrompt); }, promptPatience)) << app.err();
    unlockLoginKeyring();
    EXPECT_TRUE(testing::waitUntil([&] {
        return LibsecretStore().read(keyringService, keyringAccount::openAIKey) == key;
    })) << LibsecretStore().read(keyringService, keyringAccount::openAIKey).value_or("(none)");

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
    if (!app.waitForExit(0ms)) app.signal(SIGKILL);
    app.waitForExit(10s);
    LibsecretStore().remove(keyringService, keyringAccount::openAIKey);
}

// A run asked for over the bus with the login keyring locked and its key stored: the run asks
// for the unlock, and its Cancel answers that the keyring stayed locked, not that the key is
// missing.
TEST(Keyring, ARunWhoseUnlockIsRefusedSaysTheKeyringStayedLocked) {
    LibsecretStore().save("sk-stored-while-locked", keyringService, keyringAccount::openAIKey);
    lockLoginKeyring();
    const RelockGuard relock;
    ASSERT_TRUE(loginKeyringLocked());

    velto::testing::TempDir root;
    const std::string promptId = "6f1e2d3c-4b5a-4c6d-8e7f-9a0b1c2d3e4f";
    root.write("workspace/launch.velto.md", "---\nid: " + promptId +
                                                "\ntitle: Launch names\npulse_mode: Strategy\npulse_vibe: focused\n"
                                                "---\nName the launch.\n");
    root.write("home/.config/velto/com.velto.app.json",
               R"({"velto.provider": "openai", "velto.workspacePath": ")" + (root / "workspace").string() + R"("})");
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    // The start's own read asks first: refused too.
    ASSERT_TRUE(testing::waitUntil([&app] {
        app.collectFor(100ms);
        return app.waitForExit(0ms).has_value() || testing::windowShown(unlockPrompt);
    }, promptPatience)) << app.err();
    testing::closeWindow(unlockPrompt);
    ASSERT_TRUE(testing::awaitAppOnBus(app)) << app.err();

    ProcessOptions options;
    options.inheritEnvironment = true;
    BackgroundProcess run("/usr/bin/env",
                          {"gdbus", "call", "--session", "--timeout", "60", "--dest", "com.velto.app", "--object-path",
                           "/com/velto/app", "--method", "com.velto.app.Intents.RunPrompt", "'" + promptId + "'", "[]",
                           "''", "false"},
                          options);
    // Every unlock prompt is refused until the run has its answer.
    int refused = 0;
    const bool answered = testing::waitUntil(
        [&] {
            app.collectFor(50ms);
            if (testing::windowShown(unlockPrompt)) {
                testing::closeWindow(unlockPrompt);
                ++refused;
            }
            return run.waitForExit(50ms).has_value();
        },
        60s);
    ASSERT_TRUE(answered) << app.err();
    EXPECT_GE(refused, 1) << "the run did not ask for the unlock";
    EXPECT_NE(run.waitForExit(0ms), 0) << run.out();
    EXPECT_NE(run.err().find("com.velto.app.Error: The keyring stayed locked, so the OpenAI API key could not be "
                             "read. Unlock it and try again."),
              std::string::npos)
        << run.err();
    EXPECT_TRUE(loginKeyringLocked());

    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
    if (!app.waitForExit(0ms)) app.signal(SIGKILL);
    app.waitForExit(10s);
    if (!run.waitForExit(0ms)) run.signal(SIGKILL);
    run.waitForExit(10s);
    unlockLoginKeyring();
    LibsecretStore().remove(keyringService, keyringAccount::openAIKey);
}

// At start velto-app asks the keyring for its keys; the prompt that raises must not hold up
// the application: its bus name, its palette and its end on SIGTERM come while the prompt is
// still up.
TEST(Keyring, TheApplicationAnswersWhileAnUnlockPromptIsUp) {
    LibsecretStore().save("sk-stored", keyringService, keyringAccount::openAIKey);
    lockLoginKeyring();
    ASSERT_TRUE(loginKeyringLocked());

    velto::testing::TempDir root;
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    const bool prompted = testing::waitUntil([&app] {
        app.collectFor(100ms);
        return app.waitForExit(0ms).has_value() || testing::windowShown(unlockPrompt);
    }, promptPatience);
    const bool named = prompted && testing::waitUntil([&app] {
        app.collectFor(100ms);
        return app.waitForExit(0ms).has_value() ||
               testing::busCall("NameHasOwner", {"com.velto.app"}).out.find("true") != std::string::npos;
    });
    EXPECT_TRUE(prompted) << app.err();
    EXPECT_TRUE(named) << app.err();
    if (named) {
        // The bus reaches the running instance (no keys are pressed: the prompt holds the
        // keyboard).
        const auto opened = testing::sessionTool(
            "gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path", "/com/velto/app", "--method",
                      "com.velto.app.Intents.OpenPalette"});
        EXPECT_EQ(opened.exitStatus, 0) << opened.err;
        EXPECT_TRUE(testing::waitUntil([] { return testing::windowShown("^Velto$"); }));
        EXPECT_TRUE(testing::windowShown(unlockPrompt));
        EXPECT_TRUE(loginKeyringLocked());
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
    if (!app.waitForExit(0ms)) app.signal(SIGKILL);
    app.waitForExit(10s);

    unlockLoginKeyring();
    LibsecretStore().remove(keyringService, keyringAccount::openAIKey);
}

}  // namespace
}  // namespace velto::app
