#include "app/platform/IntentsAdaptor.hpp"

#include <QDBusMetaType>

#include <functional>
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
// is a name that matches nothing) with the failure's text.
template <class T, class ToReply>
std::function<void(IntentReply<T>)> replier(QDBusConnection connection, const QDBusMessage& message,
                                            ToReply toReply) {
    message.setDelayedReply(true);
    return [connection, message, toReply = std::move(toReply)](IntentReply<T> answer) mutable {
        if (answer.value) {
            connection.send(message.createReply(toReply(*answer.value)));
        } else {
            const char* name = answer.notFound ? dbusname::notFoundError : dbusname::error;
            connection.send(message.createErrorReply(QString::fromLatin1(name), QString::fromStdString(answer.error)));
        }
    };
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

void IntentsAdaptor::OpenPalette() { intents_.openPalette(); }

void IntentsAdaptor::NewPrompt() { intents_.newPrompt(); }

void IntentsAdaptor::ReloadPrompts() { intents_.reloadPrompts(); }

void IntentsAdaptor::OpenPrompt(const QString& promptId) { intents_.openPrompt(promptId.toStdString()); }

QString IntentsAdaptor::RunPrompt(const QString& promptId, const QList<DBusInputPair>& inputs, const QString& rawInputs,
                                  bool copyOutput, const QDBusMessage& message) {
    RunPromptIntentRequest request;
    request.promptId = promptId.toStdString();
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
