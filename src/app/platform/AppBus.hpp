#pragma once

// Velto's service on the session bus: the name com.velto.app with its objects (the intents
// of IntentsAdaptor at /com/velto/app, the search provider), and the hand-over from a second
// `velto-app` to the running one.

#include <QDBusConnection>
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
