#include "app/platform/AppBus.hpp"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaObject>
#include <QPointer>

#include <dlfcn.h>

#include <iostream>
#include <memory>
#include <utility>

namespace velto::app {

namespace {

// A running instance answers at once; a generous bound still ends a hung hand-over.
constexpr int forwardTimeoutMilliseconds = 10000;

// libdbus stops reading a connection while the messages it has read and not yet let go pass
// a limit (63 MB unless set), and Qt starts the reading again only if libdbus asks on the
// connection's own thread. A call that no method takes (an unknown method, interface or list
// of arguments) Qt answers and lets go on the object's thread; and under load, even with the
// calls of Velto's methods let go on the bus thread (releaseOnBusThread), the ask now and then
// came from another thread. Either way the application was deaf to the bus for good. Far above
// the largest message a bus carries (128 MiB), no call reaches the limit alone, nor do a few
// together.
constexpr long heldMessageBytes = 1024L * 1024 * 1024;
// Likewise for the file descriptors they carry (libdbus's own limit is some thousands).
constexpr long heldMessageDescriptors = 1L << 20;

using SetConnectionLimit = void (*)(void* connection, long limit);

// A function of the libdbus Qt uses, or none (said once) when it lacks it.
SetConnectionLimit libdbusFunction(const char* name) {
    void* function = dlsym(RTLD_DEFAULT, name);
    if (!function) {
        // Qt may have loaded libdbus on its own, out of the global scope.
        if (void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) {
            function = dlsym(library, name);
        }
    }
    if (!function) {
        std::cerr << "velto-app: libdbus has no " << name
                  << "; a very large call may leave Velto deaf to the session bus\n";
    }
    return reinterpret_cast<SetConnectionLimit>(function);
}

void raiseHeldMessageLimits(const QDBusConnection& connection) {
    static const SetConnectionLimit setSize = libdbusFunction("dbus_connection_set_max_received_size");
    static const SetConnectionLimit setDescriptors = libdbusFunction("dbus_connection_set_max_received_unix_fds");
    void* raw = connection.internalPointer();
    if (!raw) return;
    if (setSize) setSize(raw, heldMessageBytes);
    if (setDescriptors) setDescriptors(raw, heldMessageDescriptors);
}

}  // namespace

AppBus::AppBus(QDBusConnection connection) : connection_(std::move(connection)) {
    if (connection_.isConnected()) raiseHeldMessageLimits(connection_);
}

QString AppBus::lastError() const {
    const QString message = connection_.lastError().message();
    return message.isEmpty() ? QStringLiteral("no session bus address") : message;
}

bool AppBus::isNameOwnedElsewhere() const {
    const QDBusConnectionInterface* bus = connection_.interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(dbusname::service)).value();
}

bool AppBus::registerObject(const QString& path, QObject* object) {
    return connection_.registerObject(path, object, QDBusConnection::ExportAdaptors);
}

AppBus::Claim AppBus::claimName() {
    QDBusConnectionInterface* bus = connection_.interface();
    if (!bus) return Claim::failed;
    const auto reply = bus->registerService(QString::fromLatin1(dbusname::service),
                                            QDBusConnectionInterface::DontQueueService,
                                            QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) return Claim::failed;
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) return Claim::claimed;
    return Claim::heldElsewhere;
}

void AppBus::releaseName() {
    if (QDBusConnectionInterface* bus = connection_.interface()) {
        bus->unregisterService(QString::fromLatin1(dbusname::service));
    }
}

void releaseOnBusThread(const QDBusConnection& connection, const QDBusMessage& call) {
    // Held by one pointer that is moved, never copied, so that the last copy goes where the
    // last step runs (QDBusMessage has no move constructor: a moved one is a copy).
    auto held = std::make_shared<QDBusMessage>(call);
    // The connection's interface lives on its thread.
    const QPointer<QObject> busThread(connection.interface());
    QCoreApplication* application = QCoreApplication::instance();
    if (!busThread || !application) return;
    // First a turn of this thread's event loop, by which the call's event, and Qt's copies in
    // it, are gone; then the bus thread.
    QMetaObject::invokeMethod(
        application,
        [held = std::move(held), busThread]() mutable {
            if (!busThread) return;
            QMetaObject::invokeMethod(busThread, [held = std::move(held)] {}, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

qsizetype utf8Length(const QString& text) {
    qsizetype length = 0;
    for (const QChar unit : text) {
        const char16_t code = unit.unicode();
        // A surrogate pair is four bytes, two for each half.
        length += code < 0x80 ? 1 : code < 0x800 ? 2 : QChar::isSurrogate(code) ? 2 : 3;
    }
    return length;
}

QString callTooLargeText() {
    return QStringLiteral("The request is too large: its text is more than %1 MiB.").arg(maxCallTextBytes / (1024 * 1024));
}

ForwardedCall forwardedCall(const LaunchRequest& request) {
    switch (request.action) {
        case LaunchAction::none:
        case LaunchAction::openPalette: return {QStringLiteral("OpenPalette"), std::nullopt};
        case LaunchAction::newPrompt: return {QStringLiteral("NewPrompt"), std::nullopt};
        case LaunchAction::reloadPrompts: return {QStringLiteral("ReloadPrompts"), std::nullopt};
        case LaunchAction::openPrompt: return {QStringLiteral("OpenPrompt"), QString::fromStdString(request.promptId)};
    }
    return {QStringLiteral("OpenPalette"), std::nullopt};
}

std::optional<std::string> forwardToRunningInstance(QDBusConnection& connection, const LaunchRequest& request) {
    const ForwardedCall call = forwardedCall(request);
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(dbusname::service), QString::fromLatin1(dbusname::objectPath),
                                       QString::fromLatin1(dbusname::intentsInterface), call.method);
    if (call.argument) message << *call.argument;
    const QDBusMessage reply = connection.call(message, QDBus::Block, forwardTimeoutMilliseconds);
    if (reply.type() == QDBusMessage::ErrorMessage) return reply.errorMessage().toStdString();
    return std::nullopt;
}

}  // namespace velto::app
