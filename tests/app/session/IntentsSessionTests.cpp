// The prompt intents and the desktop search on a real session bus (inside run-in-session),
// driven through the built velto-app with gdbus as a script or GNOME Shell would: finding
// and running a default prompt against a loopback Ollama server, the clipboard read back
// with xclip, and a search result that opens the prompt's run sheet.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/AppBus.hpp"
#include "app/platform/IntentsAdaptor.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/LoopbackServer.hpp"
#include "support/DesktopSession.hpp"
#include "support/TempDir.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using velto::testing::BackgroundProcess;
using velto::testing::LoopbackServer;
using velto::testing::ProcessOptions;
using velto::testing::ProcessResult;
using velto::testing::ScriptedReply;
using velto::testing::TempDir;

constexpr char brainstormId[] = "C36969DA-F226-4D40-9884-36BA37CBF67D";
constexpr char modelAnswer[] = "1. Steep Street\n2. Leaf & Ladle";

// A method of Velto's service, with its arguments in GVariant text.
ProcessResult call(const std::string& path, const std::string& method, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"call",          "--session", "--dest",   "com.velto.app",
                                     "--object-path", path,        "--method", method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::sessionTool("gdbus", command);
}

ProcessResult intent(const std::string& method, const std::vector<std::string>& arguments) {
    return call("/com/velto/app", "com.velto.app.Intents." + method, arguments);
}

ProcessResult searchProvider(const std::string& method, const std::vector<std::string>& arguments) {
    return call("/com/velto/app/SearchProvider", "org.gnome.Shell.SearchProvider2." + method, arguments);
}

bool windowTitled(const std::string& title) { return testing::windowShown("^" + title + "$"); }

// One velto-app over a fresh default workspace (seeded with the default prompts), its
// provider set to Ollama at a loopback server, shared by the cases in their order.
class IntentsSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ollama_ = std::make_unique<LoopbackServer>();
        velto::json::Json reply = {
            {"model", "llama3.2"}, {"message", {{"role", "assistant"}, {"content", modelAnswer}}}, {"done", true}};
        ollama_->setFallback(ScriptedReply::json(200, velto::json::write(reply)));
        root_ = std::make_unique<TempDir>();
        ProcessOptions options = testing::desktopAppOptions(*root_);
        // No saved workspace: Velto takes the default one and seeds it with the default prompts.
        velto::json::Json preferences = {{"velto.provider", "ollama"}, {"velto.ollamaBaseURL", ollama_->baseUrl()}};
        root_->write("home/.config/velto/com.velto.app.json", velto::json::write(preferences));
        app_ = std::make_unique<BackgroundProcess>(VELTO_APP_BINARY, std::vector<std::string>{}, options);
        // The first load is done once the desktop search knows its prompts; asked earlier,
        // the index would be built from a workspace still being seeded.
        if (!testing::waitUntil(
                [] {
                    return searchProvider("GetInitialResultSet", {"['brainstorm']"}).out.find(brainstormId) !=
                           std::string::npos;
                },
                30s)) {
            app_->collectFor(0ms);
            ADD_FAILURE() << "the prompts never reached the desktop search: " << app_->err();
        }
    }
    static void TearDownTestSuite() {
        app_->signal(SIGTERM);
        EXPECT_EQ(app_->waitForExit(10s), 0) << app_->err();
        app_.reset();
        root_.reset();
        ollama_.reset();
    }
    void TearDown() override {
        app_->collectFor(0ms);
        ASSERT_FALSE(app_->waitForExit(0ms).has_value()) << "velto-app ended: " << app_->err();
    }

    static std::unique_ptr<LoopbackServer> ollama_;
    static std::unique_ptr<TempDir> root_;
    static std::unique_ptr<BackgroundProcess> app_;
};

std::unique_ptr<LoopbackServer> IntentsSession::ollama_;
std::unique_ptr<TempDir> IntentsSession::root_;
std::unique_ptr<BackgroundProcess> IntentsSession::app_;

TEST_F(IntentsSession, FindPromptsListsTheDefaultBrainstormPromptAndItsInputKeys) {
    const ProcessResult found = intent("FindPrompts", {"'brainstorm'"});
    EXPECT_EQ(found.out, std::string("([('") + brainstormId +
                             "', 'Name brainstorm', 'Generate a shortlist of names for a product, feature, project "
                             "or team, with the reasoning behind each.', 'name-brainstorm.velto.md')],)\n");

    const ProcessResult keys = intent("PromptInputKeys", {std::string("'") + brainstormId + "'"});
    EXPECT_EQ(keys.out, "(['avoid', 'count', 'qualities', 'style', 'subject'],)\n") << keys.err;

    // A typo is told apart from a prompt without inputs.
    const ProcessResult unknown = intent("PromptInputKeys", {"'no-such-id'"});
    EXPECT_NE(unknown.exitStatus, 0);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("GDBus.Error:com.velto.app.Error.NotFound: Prompt not found: no-such-id"),
              std::string::npos)
        << unknown.err;
    // A long id is not echoed back whole.
    const ProcessResult longId = intent("PromptInputKeys", {"'" + std::string(100'000, 'z') + "'"});
    EXPECT_NE(longId.exitStatus, 0);
    EXPECT_NE(longId.err.find("NotFound: Prompt not found: " + std::string(100, 'z') + "\u2026"), std::string::npos)
        << longId.err.substr(0, 300);
    EXPECT_LT(longId.err.size(), 1000u);
}

TEST_F(IntentsSession, RunPromptAnswersWithTheModelsTextAndCopiesItWhenAsked) {
    const std::size_t before = ollama_->requestCount();
    const ProcessResult run = intent(
        "RunPrompt", {std::string("'") + brainstormId + "'", "[('subject', 'a tea shop')]", "'count=3'", "true"});
    ASSERT_EQ(run.exitStatus, 0) << run.err << app_->err();
    EXPECT_EQ(run.out, "('1. Steep Street\\n2. Leaf & Ladle',)\n");

    ASSERT_EQ(ollama_->requestCount(), before + 1);
    const auto request = ollama_->requests().back();
    EXPECT_EQ(request.path, "/api/chat");
    const auto body = velto::json::parse(request.body);
    EXPECT_EQ(body["model"], "llama3.2");
    const std::string sent = body["messages"][0]["content"];
    EXPECT_NE(sent.find("a tea shop"), std::string::npos) << sent;

    const ProcessResult clipboard = testing::sessionTool("xclip", {"-o", "-selection", "clipboard"});
    EXPECT_EQ(clipboard.out, modelAnswer) << clipboard.err;
    EXPECT_FALSE(std::filesystem::exists(*root_ / "home/Documents/Velto/runs")) << "the intent records no run";
}

TEST_F(IntentsSession, ABadInputIsTheServicesErrorWithTheIntentsText) {
    const std::size_t before = ollama_->requestCount();
    const ProcessResult run =
        intent("RunPrompt", {std::string("'") + brainstormId + "'", "@a(ss) []", "'subject'", "true"});
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.err.find("GDBus.Error:com.velto.app.Error: Invalid input format: 'subject'. Use key=value pairs."),
              std::string::npos)
        << run.err;
    const ProcessResult missing =
        intent("RunPrompt", {std::string("'") + brainstormId + "'", "@a(ss) []", "''", "false"});
    EXPECT_NE(missing.err.find("GDBus.Error:com.velto.app.Error: Missing required inputs: subject"), std::string::npos)
        << missing.err;
    EXPECT_EQ(ollama_->requestCount(), before);
}

TEST_F(IntentsSession, LaunchSearchOpensThePaletteWithTheTermsSoReturnRunsTheFirstMatch) {
    ASSERT_EQ(searchProvider("LaunchSearch", {"['name', 'brainstorm']", "0"}).exitStatus, 0);
    ASSERT_TRUE(testing::waitUntil([] { return windowTitled("Velto"); })) << app_->err();
    // Without the terms the palette would list every prompt and Return run the first of all.
    testing::pressIn("^Velto$", "Return");
    EXPECT_TRUE(testing::waitUntil([] { return windowTitled("Name brainstorm"); })) << app_->err();
    testing::closeWindow("^Name brainstorm$");
    testing::closeWindow("^Velto$");
}

TEST_F(IntentsSession, TheSearchProviderFindsThePromptAndActivatingItOpensItsRunSheet) {
    const ProcessResult results = searchProvider("GetInitialResultSet", {"['BrainStorm', 'names']"});
    EXPECT_EQ(results.out, std::string("(['") + brainstormId + "'],)\n");
    EXPECT_EQ(
        searchProvider("GetSubsearchResultSet", {std::string("['") + brainstormId + "']", "['brainstorm', 'zebra']"})
            .out,
        "(@as [],)\n");

    const ProcessResult metas = searchProvider("GetResultMetas", {std::string("['") + brainstormId + "']"});
    EXPECT_NE(metas.out.find("'name': <'Name brainstorm'>"), std::string::npos) << metas.out;
    EXPECT_NE(metas.out.find("'description': <'Generate a shortlist"), std::string::npos) << metas.out;
    EXPECT_NE(metas.out.find("'gicon': <'com.velto.app'>"), std::string::npos) << metas.out;

    ASSERT_EQ(
        searchProvider("ActivateResult", {std::string("'") + brainstormId + "'", "['brainstorm']", "0"}).exitStatus, 0);
    EXPECT_TRUE(testing::waitUntil([] { return windowTitled("Name brainstorm"); })) << app_->err();
    EXPECT_TRUE(testing::waitUntil([] { return windowTitled("Velto"); }));
}

// What the session's bus answers to `call`, or the error it ended with, within 180 s. The bus
// moves a large call a few KiB at a time through three processes: some seconds when the
// machine is idle, over a minute when every core is busy; a deaf velto-app never answers.
QDBusMessage answerTo(const QDBusMessage& call) {
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 180000);
}

QDBusMessage intentCall(const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(dbusname::service),
                                          QString::fromLatin1(dbusname::objectPath),
                                          QString::fromLatin1(dbusname::intentsInterface), method);
}

// Whether velto-app still answers on the bus: the bus's own Ping, then a search, each within
// 60 s (a healthy velto-app answers in milliseconds; a deaf one never does).
void expectAnswers(const char* after) {
    SCOPED_TRACE(after);
    const QDBusMessage ping = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QString::fromLatin1(dbusname::service), QStringLiteral("/"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
        QDBus::Block, 60000);
    EXPECT_EQ(ping.type(), QDBusMessage::ReplyMessage) << ping.errorMessage().toStdString();
    QDBusMessage find = intentCall(QStringLiteral("FindPrompts"));
    find << QStringLiteral("brainstorm");
    const QDBusMessage found = QDBusConnection::sessionBus().call(find, QDBus::Block, 60000);
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    EXPECT_EQ(qdbus_cast<QList<DBusPromptMatch>>(found.arguments().value(0)).size(), 1);
}

// Messages held past what libdbus lets a connection hold by default (63 MB) would stop its
// reading until they go: one call that large is refused at once, and calls that pass that
// only together are answered; then velto-app answers every later call, Ping included.
TEST_F(IntentsSession, CallsPastTheBussLimitAreAnsweredAndSoIsEveryCallAfterThem) {
    qDBusRegisterMetaType<DBusInputPair>();
    qDBusRegisterMetaType<QList<DBusInputPair>>();
    qDBusRegisterMetaType<DBusPromptMatch>();
    qDBusRegisterMetaType<QList<DBusPromptMatch>>();
    const std::string tooLarge = "The request is too large: its text is more than 8 MiB.";
    QDBusMessage huge = intentCall(QStringLiteral("FindPrompts"));
    huge << QString(66'100'000, QLatin1Char('q'));
    const QDBusMessage refused = answerTo(huge);
    huge = QDBusMessage();
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName().toStdString(), dbusname::error);
    EXPECT_EQ(refused.errorMessage().toStdString(), tooLarge);
    expectAnswers("a call larger than the limit");

    // Eight at once, each just within what a call may carry, pass the limit together.
    std::vector<QDBusPendingCall> together;
    for (int call = 0; call < 8; ++call) {
        QDBusMessage find = intentCall(QStringLiteral("FindPrompts"));
        find << QString(maxCallTextBytes - 16, QLatin1Char('a' + call));
        together.push_back(QDBusConnection::sessionBus().asyncCall(find, 180000));
    }
    for (QDBusPendingCall& call : together) {
        call.waitForFinished();
        EXPECT_FALSE(call.isError()) << call.error().message().toStdString();
    }
    together.clear();
    expectAnswers("calls that passed the limit together");

    // A run's text counts all of it: one character more than a call may carry is refused.
    QDBusMessage run = intentCall(QStringLiteral("RunPrompt"));
    run << QString::fromLatin1(brainstormId)
        << QVariant::fromValue(QList<DBusInputPair>{{QStringLiteral("subject"), QString(16, QLatin1Char('s'))}})
        << QString(maxCallTextBytes - 36 - 7 - 16 + 1, QLatin1Char('r')) << false;
    const QDBusMessage runRefused = answerTo(run);
    EXPECT_EQ(runRefused.errorMessage().toStdString(), tooLarge);
    expectAnswers("a run too large");
}

// A call that no method of Velto's takes never reaches the check of a call's text: Qt answers
// it itself, on the application's thread. One larger than what libdbus holds by default
// (63 MB) is answered with the bus's error, and velto-app answers every later call.
TEST_F(IntentsSession, ACallLargerThanTheBussLimitThatNoMethodTakesIsAnsweredAndSoIsEveryCallAfterIt) {
    qDBusRegisterMetaType<DBusPromptMatch>();
    qDBusRegisterMetaType<QList<DBusPromptMatch>>();
    QDBusMessage huge = intentCall(QStringLiteral("NoSuchMethod"));
    huge << QString(66'100'000, QLatin1Char('u'));
    const QDBusMessage refused = answerTo(huge);
    huge = QDBusMessage();
    EXPECT_EQ(refused.errorName().toStdString(), "org.freedesktop.DBus.Error.UnknownMethod")
        << refused.errorMessage().toStdString();
    expectAnswers("a method the interface lacks");

    // Past the largest message a bus carries (128 MiB) the bus itself drops the caller's
    // connection; velto-app never sees the call.
    const QString caller = QStringLiteral("oversized-caller");
    {
        QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SessionBus, caller);
        ASSERT_TRUE(own.isConnected()) << own.lastError().message().toStdString();
        QDBusMessage oversized = intentCall(QStringLiteral("FindPrompts"));
        oversized << QString(128 * 1024 * 1024, QLatin1Char('o'));
        const QDBusMessage dropped = own.call(oversized, QDBus::Block, 180000);
        oversized = QDBusMessage();
        EXPECT_EQ(dropped.errorName().toStdString(), "org.freedesktop.DBus.Error.Disconnected")
            << dropped.errorMessage().toStdString();
        EXPECT_FALSE(own.isConnected());
    }
    QDBusConnection::disconnectFromBus(caller);
    expectAnswers("a call larger than any the bus carries");
}

// The desktop's search starts Velto through the bus as a person types in the overview: no
// palette pops up then, even without a tray; the call decides what shows.
TEST(IntentsActivation, AVeltoTheBusStartedForACallOpensNoWindowOfItsOwn) {
    TempDir root;
    ProcessOptions options = testing::desktopAppOptions(root);
    // What the bus sets for a service it starts.
    options.environment["DBUS_STARTER_BUS_TYPE"] = "session";
    BackgroundProcess app(VELTO_APP_BINARY, {}, options);
    ASSERT_TRUE(testing::waitUntil(
        [] {
            return searchProvider("GetInitialResultSet", {"['brainstorm']"}).out.find(brainstormId) !=
                   std::string::npos;
        },
        30s));
    EXPECT_FALSE(windowTitled("Velto"));
    ASSERT_EQ(
        searchProvider("ActivateResult", {std::string("'") + brainstormId + "'", "['brainstorm']", "0"}).exitStatus, 0);
    EXPECT_TRUE(testing::waitUntil([] { return windowTitled("Name brainstorm"); }));
    EXPECT_TRUE(testing::waitUntil([] { return windowTitled("Velto"); }));
    app.signal(SIGTERM);
    EXPECT_EQ(app.waitForExit(10s), 0) << app.err();
}

}  // namespace
}  // namespace velto::app
