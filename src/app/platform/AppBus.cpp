#include "app/platform/AppBus.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <utility>

namespace velto::app {

namespace {

// A running instance answers at once; a generous bound still ends a hung hand-over.
constexpr int forwardTimeoutMilliseconds = 10000;

}  // namespace

AppBus::AppBus(QDBusConnection connection) : connection_(std::move(connection)) {}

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
