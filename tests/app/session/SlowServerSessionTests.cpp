// The built velto-app while its model server trickles every reply (inside run-in-session):
// thirty-four runs left waiting on it, from run sheets closed meanwhile and from D-Bus, hold back neither the intents that read the workspace, nor
// the desktop's search, nor a run against a healthy server: only a few of them are under way,
// the rest wait in the server's line. A SIGTERM then ends velto-app within a few seconds, its
// bus name free.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QElapsedTimer>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app/model/Background.hpp"
#include "app/platform/AppBus.hpp"
#include "app/platform/IntentsAdaptor.hpp"
#include "support/BackgroundProcess.hpp"
#include "support/DesktopSession.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TempDir.hpp"
#include "support/TrickleServer.hpp"
#include "veltokit/foundation/Json.hpp"

namespace velto::app {
namespace {

using namespace std::chrono_literals;
using testing::TrickleServer;
using velto::testing::BackgroundProcess;
using velto::testing::LoopbackServer;
using velto::testing::TempDir;

const std::string slowPromptId = "B7E2C5A1-0000-4000-8000-000000000002";
const std::string healthyAnswer = "Owls see well at night.";
const std::string slowSheetTitle = "^Owl facts$";
constexpr int slowScriptRuns = 32;

// A generous bound for an answer that needs no server: the call reads one small workspace.
constexpr int slowAnswerWithinMs = 5000;

QDBusMessage slowIntentCall(const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(dbusname::service),
                                          QString::fromLatin1(dbusname::objectPath),
                                          QString::fromLatin1(dbusname::intentsInterface), method);
}

QDBusMessage slowRunPromptCall() {
    QDBusMessage call = slowIntentCall(QStringLiteral("RunPrompt"));
    call << QString::fromStdString(slowPromptId) << QVariant::fromValue(QList<DBusInputPair>{}) << QString()
         << false;
    return call;
}

// The call's answer, or the error it ended with, within `slowAnswerWithinMs`.
QDBusMessage answerWithinBound(const QDBusMessage& call) {
    return QDBusConnection::sessionBus().call(call, QDBus::Block, slowAnswerWithinMs);
}

std::string searchFor(const QString& method, const QVariant& argument) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(dbusname::service), QString::fromLatin1(dbusname::searchProviderPath),
        QStringLiteral("org.gnome.Shell.SearchProvider2"), method);
    call << argument;
    const QDBusMessage reply = answerWithinBound(call);
    if (reply.type() == QDBusMessage::ErrorMessage) return "error: " + reply.errorMessage().toStdString();
    return reply.arguments().value(0).toStringList().join(QLatin1Char(' ')).toStdString();
}

void pointOllamaAt(TempDir& root, const std::string& ollamaAddress) {
    const json::Json preferences = {{"velto.provider", "ollama"},
                                    {"velto.ollamaBaseURL", ollamaAddress},
                                    {"velto.workspacePath", (root / "workspace").string()}};
    root.write("home/.config/velto/com.velto.app.json", json::write(preferences));
}

TEST(SlowServerSession, RunsWaitingOnATrickleHoldNothingBackAndQuittingEndsThem) {
    qDBusRegisterMetaType<DBusInputPair>();
    qDBusRegisterMetaType<QList<DBusInputPair>>();
    qDBusRegisterMetaType<DBusPromptMatch>();
    qDBusRegisterMetaType<QList<DBusPromptMatch>>();
    TrickleServer trickle(500ms);
    LoopbackServer healthy;
    healthy.setFallback(velto::testing::ScriptedReply::json(
        200, R"({"model": "llama3.2", "message": {"role": "assistant", "content": ")" + healthyAnswer +
                 R"("}, "done": true})"));
    TempDir root;
    root.write("workspace/owls.velto.md", "---\npromptfile: 1\nid: \"" + slowPromptId +
                                              "\"\ntitle: \"Owl facts\"\npulse_mode: \"Creative\"\n"
                                              "pulse_vibe: \"playful\"\n---\nTell me about owls.\n");
    pointOllamaAt(root, trickle.baseUrl());
    BackgroundProcess app(VELTO_APP_BINARY, {}, testing::desktopAppOptions(root));
    ASSERT_TRUE(testing::waitUntil([] {
        return searchFor(QStringLiteral("GetInitialResultSet"), QStringList{QStringLiteral("owl")}) ==
               slowPromptId;
    })) << app.err();

    // Two runs from a run sheet, each closed while the model is still answering, as a person
    // gives up on a slow model; then many from scripts.
    for (std::size_t run = 1; run <= 2; ++run) {
        ASSERT_EQ(testing::sessionTool("gdbus", {"call", "--session", "--dest", "com.velto.app", "--object-path",
                                                 "/com/velto/app", "--method", "com.velto.app.Intents.OpenPrompt",
                                                 "'" + slowPromptId + "'"})
                      .exitStatus,
                  0);
        ASSERT_TRUE(testing::waitUntil([] { return testing::windowShown(slowSheetTitle); })) << app.err();
        testing::pressIn(slowSheetTitle, "ctrl+Return");
        ASSERT_TRUE(trickle.waitForRequests(run, 30s)) << app.err();
        testing::closeWindow(slowSheetTitle);
        testing::closeWindow(testing::paletteTitle);
    }
    std::vector<QDBusPendingCall> waiting;
    for (int run = 0; run < slowScriptRuns; ++run) {
        waiting.push_back(QDBusConnection::sessionBus().asyncCall(slowRunPromptCall()));
    }
    EXPECT_TRUE(trickle.waitForRequests(requestsPerServer, 30s)) << "runs under way: " << trickle.requestCount();

    // The intents that read the workspace, and the desktop's search, answer meanwhile.
    QDBusMessage find = slowIntentCall(QStringLiteral("FindPrompts"));
    find << QStringLiteral("owl");
    const QDBusMessage found = answerWithinBound(find);
    EXPECT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    const auto matches = qdbus_cast<QList<DBusPromptMatch>>(found.arguments().value(0));
    EXPECT_EQ(matches.size(), 1);
    if (!matches.isEmpty()) {
        EXPECT_EQ(matches.front().id.toStdString(), slowPromptId);
    }
    QDBusMessage keys = slowIntentCall(QStringLiteral("PromptInputKeys"));
    keys << QString::fromStdString(slowPromptId);
    const QDBusMessage keysFound = answerWithinBound(keys);
    EXPECT_EQ(keysFound.type(), QDBusMessage::ReplyMessage) << keysFound.errorMessage().toStdString();
    EXPECT_EQ(searchFor(QStringLiteral("GetInitialResultSet"), QStringList{QStringLiteral("owl")}), slowPromptId);

    // A run against a server that answers is not held back either.
    pointOllamaAt(root, healthy.baseUrl());
    const QDBusMessage answered = QDBusConnection::sessionBus().call(slowRunPromptCall(), QDBus::Block, 20000);
    EXPECT_EQ(answered.type(), QDBusMessage::ReplyMessage) << answered.errorMessage().toStdString();
    EXPECT_EQ(answered.arguments().value(0).toString().toStdString(), healthyAnswer);
    EXPECT_EQ(trickle.requestCount(), static_cast<std::size_t>(requestsPerServer))
        << "the other runs wait in the trickling server's line";

    // Quitting stops the runs still waiting: the process ends at once and gives up its name.
    QElapsedTimer quitting;
    quitting.start();
    app.signal(SIGTERM);
    const auto status = app.waitForExit(6s);
    ASSERT_TRUE(status.has_value()) << "velto-app still runs " << quitting.elapsed() << " ms after SIGTERM";
    EXPECT_EQ(*status, 0) << app.err();
    // The bus frees the name once it has seen the connection close.
    EXPECT_TRUE(testing::waitUntil([] { return testing::busNameOwnerProcess("com.velto.app") == 0; }, 10s));
}

}  // namespace
}  // namespace velto::app
