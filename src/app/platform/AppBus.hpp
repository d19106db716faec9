#pragma once

// Velto's service on the session bus: the name com.velto.app with its objects (the intents
// of IntentsAdaptor at /com/velto/app, the search provider), and the hand-over from a second
// `velto-app` to the running one.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "app/model/integration/LaunchRequest.hpp"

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

class AppBus {
public:
    // The session bus (tests may pass another connection). Its connection reads on while
    // up to 1 GiB of messages are held, so that no call, however large, stops it.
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

// Lets go of a call's message on the bus connection's own thread, once Qt's copies made for
// the call have gone: every method of Velto's objects hands its call here, and one that
// answers later does so once it has answered. A message counts against what the connection
// may hold (libdbus stops reading past a limit, which AppBus raises far above any single
// message) until its last copy goes; let go on another thread, Qt 6.4 cannot start the
// reading again, and the application would hear nothing more on the bus.
void releaseOnBusThread(const QDBusConnection& connection, const QDBusMessage& call);

// The most text a call may carry in its arguments (UTF-8), far below what makes the connection
// stop reading: a larger call is refused at once rather than held while it is served.
inline constexpr qsizetype maxCallTextBytes = 8 * 1024 * 1024;
// The UTF-8 length of `text`, without making the UTF-8.
qsizetype utf8Length(const QString& text);
// "The request is too large: its text is more than 8 MiB."
QString callTooLargeText();

// The running instance's method for a request: no option reopens it, which opens the palette.
struct ForwardedCall {
    QString method;
    std::optional<QString> argument;
};
ForwardedCall forwardedCall(const LaunchRequest& request);

// Asks the running instance to do `request`; the error text when it did not answer.
std::optional<std::string> forwardToRunningInstance(QDBusConnection& connection, const LaunchRequest& request);

}  // namespace velto::app
