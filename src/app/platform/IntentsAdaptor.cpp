/*
 * Serves com.velto.app.Intents, passing each call to DesktopIntents or PromptIntents, and makes
 * sure that every call's message is let go on the bus thread through releaseOnBusThread. Methods
 * that carry text first add up its UTF-8 length; a call over maxCallTextBytes gets an error reply
 * at once and goes no further. The immediate methods release their message and then act. The
 * delayed ones give PromptIntents a replier, which sends one reply and then releases the message,
 * so the message is held no longer than the work takes.
 */
#include "app/platform/IntentsAdaptor.hpp"

#include <QDBusMetaType>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::app {

namespace {

std::optional<std::string> optionalText(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// Answers `message` later: the function returned sends the value, made into the reply's
// argument by `toReply`, or the error com.velto.app.Error (its NotFound when the failure
// is a name that matches nothing) with the failure's text. Once it has answered it holds the
// message no more, however long the function itself is kept.
template <class T, class ToReply>
std::function<void(IntentReply<T>)> replier(QDBusConnection connection, const QDBusMessage& message,
                                            ToReply toReply) {
    message.setDelayedReply(true);
    // The shared optional lets one reset drop the message for every copy of the function, however
    // long PromptIntents keeps it.
    auto request = std::make_shared<std::optional<QDBusMessage>>(message);
    return [connection, request, toReply = std::move(toReply)](IntentReply<T> answer) mutable {
        // A second answer finds the message gone and sends nothing, so a call never gets two
        // replies.
        if (!*request) return;
        // A local copy survives the reset, so that this copy is the last one left and is the one
        // handed to the bus thread.
        const QDBusMessage asked = **request;
        request->reset();
        if (answer.value) {
            connection.send(asked.createReply(toReply(*answer.value)));
        } else {
            const char* name = answer.notFound ? dbusname::notFoundError : dbusname::error;
            connection.send(asked.createErrorReply(QString::fromLatin1(name), QString::fromStdString(answer.error)));
        }
        releaseOnBusThread(connection, asked);
    };
}

// Refuses a call whose arguments hold more text than any request needs, at once: the answer
// is the error com.velto.app.Error, and the call is held no longer.
bool refusedAsTooLarge(QDBusConnection& connection, const QDBusMessage& message, qsizetype textBytes) {
    // For example, exactly 8388608 bytes (8 MiB) passes, and one byte more is refused.
    if (textBytes <= maxCallTextBytes) return false;
    // Delayed, so that the empty value the slot then returns does not send a second reply after
    // this error.
    message.setDelayedReply(true);
    connection.send(message.createErrorReply(QString::fromLatin1(dbusname::error), callTooLargeText()));
    releaseOnBusThread(connection, message);
    return true;
}

}  // namespace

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
    qDBusRegisterMetaType<DBusInputPair>();
    qDBusRegisterMetaType<QList<DBusInputPair>>();
    qDBusRegisterMetaType<DBusPromptMatch>();
    qDBusRegisterMetaType<QList<DBusPromptMatch>>();
}

// The call is released before the action, because this slot answers as soon as it returns.
void IntentsAdaptor::OpenPalette(const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    intents_.openPalette();
}

void IntentsAdaptor::NewPrompt(const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    intents_.newPrompt();
}

void IntentsAdaptor::ReloadPrompts(const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    intents_.reloadPrompts();
}

void IntentsAdaptor::OpenPrompt(const QString& promptId, const QDBusMessage& message) {
    // On refusal the message is already released and answered, so the slot returns without
    // releasing it again.
    if (refusedAsTooLarge(connection_, message, utf8Length(promptId))) return;
    releaseOnBusThread(connection_, message);
    intents_.openPrompt(promptId.toStdString());
}

QString IntentsAdaptor::RunPrompt(const QString& promptId, const QList<DBusInputPair>& inputs, const QString& rawInputs,
                                  bool copyOutput, const QDBusMessage& message) {
    // Every string counts: for example, an id "a" (1), no raw inputs (0) and the pair ("k", "é")
    // (1 + 2) add up to 4 bytes.
    qsizetype textBytes = utf8Length(promptId) + utf8Length(rawInputs);
    for (const DBusInputPair& pair : inputs) textBytes += utf8Length(pair.key) + utf8Length(pair.value);
    if (refusedAsTooLarge(connection_, message, textBytes)) return {};
    RunPromptIntentRequest request;
    request.promptId = promptId.toStdString();
    for (const DBusInputPair& pair : inputs) {
        request.inputs.push_back({pair.key.toStdString(), pair.value.toStdString()});
    }
    request.rawInputs = optionalText(rawInputs);
    request.copyOutput = copyOutput;
    // The sender's bus name, which lets PromptIntents know which client asked for the run.
    request.caller = message.service().toStdString();
    promptIntents_.runPrompt(std::move(request),
                             replier<std::string>(connection_, message, [](const std::string& output) {
                                 return QVariant(QString::fromStdString(output));
                             }));
    return {};
}

QList<DBusPromptMatch> IntentsAdaptor::FindPrompts(const QString& query, const QDBusMessage& message) {
    // Only the query carries text, so only its length is checked before the search starts.
    if (refusedAsTooLarge(connection_, message, utf8Length(query))) return {};
    promptIntents_.findPrompts(
        query.toStdString(),
        replier<std::vector<PromptEntity>>(connection_, message, [](const std::vector<PromptEntity>& entities) {
            QList<DBusPromptMatch> matches;
            for (const PromptEntity& entity : entities) {
                matches.push_back({QString::fromStdString(entity.id), QString::fromStdString(entity.title),
                                   QString::fromStdString(entity.goal.value_or("")),
                                   QString::fromStdString(entity.path)});
            }
            return QVariant::fromValue(matches);
        }));
    return {};
}

QStringList IntentsAdaptor::PromptInputKeys(const QString& promptId, const QDBusMessage& message) {
    // The id is checked like OpenPrompt's; a call over the limit never reaches PromptIntents.
    if (refusedAsTooLarge(connection_, message, utf8Length(promptId))) return {};
    promptIntents_.promptInputKeys(
        promptId.toStdString(),
        replier<std::vector<std::string>>(connection_, message, [](const std::vector<std::string>& keys) {
            QStringList list;
            for (const std::string& key : keys) list.push_back(QString::fromStdString(key));
            return QVariant(list);
        }));
    return {};
}

}  // namespace velto::app
