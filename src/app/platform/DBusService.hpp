#pragma once

// Velto's service on the session bus: the name com.velto.app, the object /com/velto/app
// with the interface com.velto.app.Intents, and the hand-over from a second `velto-app` to
// the running one.
//
// Extending it:
// - A method of com.velto.app.Intents is a public slot of IntentsAdaptor with the D-Bus
//   name. A slot that answers later takes a trailing `const QDBusMessage&`, calls
//   `setDelayedReply(true)` on it and sends `createReply(...)` or
//   `createErrorReply(dbusname::error, text)` through the connection when the work is done.
// - Another interface is another QDBusAbstractAdaptor on its own object, registered with
//   AppBus::registerObject() (the search provider at dbusname::searchProviderPath) before
//   claimName(): once the name is ours, the bus may deliver calls that started us.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/integration/LaunchRequest.hpp"
#include "app/model/integration/PromptIntents.hpp"

namespace velto::app {

namespace dbusname {
inline constexpr char service[] = "com.velto.app";
inline constexpr char objectPath[] = "/com/velto/app";
inline constexpr char intentsInterface[] = "com.velto.app.Intents";
inline constexpr char searchProviderPath[] = "/com/velto/app/SearchProvider";
inline constexpr char error[] = "com.velto.app.Error";
// A name that matches nothing, such as a prompt id no prompt has.
inline constexpr char notFoundError[] = "com.velto.app.Error.NotFound";
}  // namespace dbusname

// One structured input of RunPrompt: (ss).
struct DBusInputPair {
    QString key;
    QString value;
};
QDBusArgument& operator<<(QDBusArgument& argument, const DBusInputPair& pair);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusInputPair& pair);

// One prompt of FindPrompts: (ssss) id, title, goal ("" when it has none), path as indexed.
struct DBusPromptMatch {
    QString id;
    QString title;
    QString goal;
    QString path;
};
QDBusArgument& operator<<(QDBusArgument& argument, const DBusPromptMatch& match);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusPromptMatch& match);

// com.velto.app.Intents on the object it is made for; each method hands over to the
// DesktopIntents or the PromptIntents, which must outlive it. The methods that read files
// or call a model answer later, from the UI thread, once their worker is done; a failure
// is the error com.velto.app.Error with the failure's text (com.velto.app.Error.NotFound
// for an id no prompt has).
class IntentsAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.velto.app.Intents")

public:
    IntentsAdaptor(QObject* object, DesktopIntents& intents, PromptIntents& promptIntents, QDBusConnection connection);

public slots:
    void OpenPalette();
    void NewPrompt();
    void ReloadPrompts();
    void OpenPrompt(const QString& promptId);
    QString RunPrompt(const QString& promptId, const QList<velto::app::DBusInputPair>& inputs,
                      const QString& rawInputs, bool copyOutput, const QDBusMessage& message);
    QList<velto::app::DBusPromptMatch> FindPrompts(const QString& query, const QDBusMessage& message);
    QStringList PromptInputKeys(const QString& promptId, const QDBusMessage& message);

private:
    DesktopIntents& intents_;
    PromptIntents& promptIntents_;
    QDBusConnection connection_;
};

class AppBus {
public:
    // The session bus (tests may pass another connection).
    explicit AppBus(QDBusConnection connection = QDBusConnection::sessionBus());

    bool isConnected() const { return connection_.isConnected(); }
    // Why there is no bus, for the one line that says so.
    QString lastError() const;
    QDBusConnection& connection() { return connection_; }

    // Whether another process owns com.velto.app now.
    bool isNameOwnedElsewhere() const;
    // Exports `object` with its adaptors at `path`.
    bool registerObject(const QString& path, QObject* object);
    enum class Claim { claimed, heldElsewhere, failed };
    // Takes com.velto.app without queueing.
    Claim claimName();
    // Gives com.velto.app up, so that another Velto may take it while this one ends.
    void releaseName();

private:
    QDBusConnection connection_;
};

// The running instance's method for a request: no option reopens it, which opens the palette.
struct ForwardedCall {
    QString method;
    std::optional<QString> argument;
};
ForwardedCall forwardedCall(const LaunchRequest& request);

// Asks the running instance to do `request`; the error text when it did not answer.
std::optional<std::string> forwardToRunningInstance(QDBusConnection& connection, const LaunchRequest& request);

}  // namespace velto::app

Q_DECLARE_METATYPE(velto::app::DBusInputPair)
Q_DECLARE_METATYPE(velto::app::DBusPromptMatch)
