/*
 * Exports the interface com.velto.app.Intents through IntentsAdaptor, which passes each call to
 * DesktopIntents or PromptIntents, and manages the name com.velto.app through AppBus. The four
 * simple methods act and return at once. RunPrompt, FindPrompts and PromptInputKeys mark their
 * message as delayed and give PromptIntents a replier, which sends the one reply when the work is
 * done. A second launch does not serve; it uses forwardedCall to pick a method and
 * forwardToRunningInstance to call the instance that owns the name.
 */
#include "app/platform/DBusService.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

#include <utility>
#include <vector>

namespace velto::app {

namespace {

// A running instance answers at once; a generous bound still ends a hung hand-over.
constexpr int forwardTimeoutMilliseconds = 10000;

// An empty string becomes no value, so an empty rawInputs means none were given: "" gives nullopt
// and "a=1" gives "a=1".
std::optional<std::string> optionalText(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// Answers `message` later: the function returned sends the value, made into the reply's
// argument by `toReply`, or the error com.velto.app.Error (its NotFound when the failure
// is a name that matches nothing) with the failure's text.
template <class T, class ToReply>
std::function<void(IntentReply<T>)> replier(QDBusConnection connection, const QDBusMessage& message,
                                            ToReply toReply) {
    // Qt sends no reply of its own for a delayed message, so the empty value the slot returns is
    // never sent; the reply comes only from the function below.
    message.setDelayedReply(true);
    // The copies of the connection and the message let the function answer after the slot has
    // returned; each call of it sends one reply.
    return [connection, message, toReply = std::move(toReply)](IntentReply<T> answer) mutable {
        if (answer.value) {
            connection.send(message.createReply(toReply(*answer.value)));
        } else {
            // The failure's notFound flag picks the NotFound name; any other failure uses the
            // general error name, and the failure's text goes out unchanged.
            const char* name = answer.notFound ? dbusname::notFoundError : dbusname::error;
            connection.send(message.createErrorReply(QString::fromLatin1(name), QString::fromStdString(answer.error)));
        }
    };
}

}  // namespace

// Written as a structure of two strings, key then value, to match the (ss) signature; operator>>
// must read them in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusInputPair& pair) {
    argument.beginStructure();
    argument << pair.key << pair.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusInputPair& pair) {
    argument.beginStructure();
    argument >> pair.key >> pair.value;
    argument.endStructure();
    return argument;
}

// Four strings in the order id, title, goal, path, the (ssss) that FindPrompts returns.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusPromptMatch& match) {
    argument.beginStructure();
    argument << match.id << match.title << match.goal << match.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusPromptMatch& match) {
    argument.beginStructure();
    argument >> match.id >> match.title >> match.goal >> match.path;
    argument.endStructure();
    return argument;
}

IntentsAdaptor::IntentsAdaptor(QObject* object, DesktopIntents& intents, PromptIntents& promptIntents,
                               QDBusConnection connection)
    : QDBusAbstractAdaptor(object),
      intents_(intents),
      promptIntents_(promptIntents),
      connection_(std::move(connection)) {
    // With each structure and its list registered, QtDBus can turn the slots' arguments and
    // replies to and from D-Bus.
    qDBusRegisterMetaType<DBusInputPair>();
    qDBusRegisterMetaType<QList<DBusInputPair>>();
    qDBusRegisterMetaType<DBusPromptMatch>();
    qDBusRegisterMetaType<QList<DBusPromptMatch>>();
}

// These four slots take no message, so Qt answers each call with an empty reply as soon as the
// slot returns.
void IntentsAdaptor::OpenPalette() { intents_.openPalette(); }

void IntentsAdaptor::NewPrompt() { intents_.newPrompt(); }

void IntentsAdaptor::ReloadPrompts() { intents_.reloadPrompts(); }

void IntentsAdaptor::OpenPrompt(const QString& promptId) { intents_.openPrompt(promptId.toStdString()); }

// The returned empty string is never sent, because the replier has marked the message delayed; the
// caller gets the prompt's output or an error later.
QString IntentsAdaptor::RunPrompt(const QString& promptId, const QList<DBusInputPair>& inputs, const QString& rawInputs,
                                  bool copyOutput, const QDBusMessage& message) {
    RunPromptIntentRequest request;
    request.promptId = promptId.toStdString();
    // The pairs are kept in their order, and a repeated key is kept as it comes.
    for (const DBusInputPair& pair : inputs) {
        request.inputs.push_back({pair.key.toStdString(), pair.value.toStdString()});
    }
    request.rawInputs = optionalText(rawInputs);
    request.copyOutput = copyOutput;
    promptIntents_.runPrompt(std::move(request),
                             replier<std::string>(connection_, message, [](const std::string& output) {
                                 return QVariant(QString::fromStdString(output));
                             }));
    return {};
}

QList<DBusPromptMatch> IntentsAdaptor::FindPrompts(const QString& query, const QDBusMessage& message) {
    // The list that the slot returns is not sent; the replier's list is the answer.
    promptIntents_.findPrompts(
        query.toStdString(),
        replier<std::vector<PromptEntity>>(connection_, message, [](const std::vector<PromptEntity>& entities) {
            QList<DBusPromptMatch> matches;
            for (const PromptEntity& entity : entities) {
                // A prompt without a goal gives "", as the (ssss) structure has no optional field.
                matches.push_back({QString::fromStdString(entity.id), QString::fromStdString(entity.title),
                                   QString::fromStdString(entity.goal.value_or("")),
                                   QString::fromStdString(entity.path)});
            }
            return QVariant::fromValue(matches);
        }));
    return {};
}

QStringList IntentsAdaptor::PromptInputKeys(const QString& promptId, const QDBusMessage& message) {
    promptIntents_.promptInputKeys(
        promptId.toStdString(),
        replier<std::vector<std::string>>(connection_, message, [](const std::vector<std::string>& keys) {
            QStringList list;
            for (const std::string& key : keys) list.push_back(QString::fromStdString(key));
            return QVariant(list);
        }));
    return {};
}

// Only stores the connection; nothing is exported or claimed until registerObject and claimName.
AppBus::AppBus(QDBusConnection connection) : connection_(std::move(connection)) {}

QString AppBus::lastError() const {
    const QString message = connection_.lastError().message();
    // A connection that failed without a message gets this text.
    return message.isEmpty() ? QStringLiteral("no session bus address") : message;
}

bool AppBus::isNameOwnedElsewhere() const {
    const QDBusConnectionInterface* bus = connection_.interface();
    // False when the connection has no bus interface or the query fails.
    return bus && bus->isServiceRegistered(QString::fromLatin1(dbusname::service)).value();
}

bool AppBus::registerObject(const QString& path, QObject* object) {
    return connection_.registerObject(path, object, QDBusConnection::ExportAdaptors);
}

AppBus::Claim AppBus::claimName() {
    QDBusConnectionInterface* bus = connection_.interface();
    if (!bus) return Claim::failed;
    // DontQueueService makes the request fail at once rather than wait in line while another
    // process owns the name, and DontAllowReplacement keeps a later process from taking it over.
    const auto reply = bus->registerService(QString::fromLatin1(dbusname::service),
                                            QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the bus itself did not answer, which is told apart from the name
    // being owned elsewhere.
    if (!reply.isValid()) return Claim::failed;
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) return Claim::claimed;
    // With no queueing, every valid answer other than ServiceRegistered means another owner keeps
    // the name.
    return Claim::heldElsewhere;
}

void AppBus::releaseName() {
    if (QDBusConnectionInterface* bus = connection_.interface()) {
        // The result is not checked; with no bus interface there is nothing to give up.
        bus->unregisterService(QString::fromLatin1(dbusname::service));
    }
}

ForwardedCall forwardedCall(const LaunchRequest& request) {
    // No action and openPalette both become OpenPalette; only openPrompt carries an argument, the
    // prompt id as a single string.
    switch (request.action) {
        case LaunchAction::none:
        case LaunchAction::openPalette: return {QStringLiteral("OpenPalette"), std::nullopt};
        case LaunchAction::newPrompt: return {QStringLiteral("NewPrompt"), std::nullopt};
        case LaunchAction::reloadPrompts: return {QStringLiteral("ReloadPrompts"), std::nullopt};
        case LaunchAction::openPrompt: return {QStringLiteral("OpenPrompt"), QString::fromStdString(request.promptId)};
    }
    // Reached only by a value outside the listed actions, which is treated like no action.
    return {QStringLiteral("OpenPalette"), std::nullopt};
}

std::optional<std::string> forwardToRunningInstance(QDBusConnection& connection, const LaunchRequest& request) {
    const ForwardedCall call = forwardedCall(request);
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(dbusname::service), QString::fromLatin1(dbusname::objectPath),
                                       QString::fromLatin1(dbusname::intentsInterface), call.method);
    // Appended only when there is an argument, so the three methods without one get a call with no
    // arguments.
    if (call.argument) message << *call.argument;
    // Blocks for at most 10 s. A timeout or a name that nobody owns comes back as an error reply,
    // whose text is returned.
    const QDBusMessage reply = connection.call(message, QDBus::Block, forwardTimeoutMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage().toStdString();
    return std::nullopt;
}

}  // namespace velto::app
