#pragma once

// com.velto.app.Intents, what scripts and the desktop call on the running Velto: each method
// hands over to the intents of model/integration/. AppBus owns the name and the object it
// is served on.
//
// Extending it:
// - A method of com.velto.app.Intents is a public slot of IntentsAdaptor with the D-Bus
//   name. Every slot takes a trailing `const QDBusMessage&` and hands it to
//   releaseOnBusThread() once it has answered (AppBus.hpp says why). A slot that answers
//   later calls `setDelayedReply(true)` on it and sends `createReply(...)` or
//   `createErrorReply(dbusname::error, text)` through the connection when the work is done
//   (replier() does all of it); one whose text arguments are larger than maxCallTextBytes
//   is refused at once.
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

#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/integration/PromptIntents.hpp"
#include "app/platform/AppBus.hpp"

namespace velto::app {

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
// for an id no prompt has). A call with more than maxCallTextBytes of text is refused with
// com.velto.app.Error at once.
class IntentsAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.velto.app.Intents")

public:
    IntentsAdaptor(QObject* object, DesktopIntents& intents, PromptIntents& promptIntents, QDBusConnection connection);

public slots:
    // Each slot takes its call's message, for releaseOnBusThread.
    void OpenPalette(const QDBusMessage& message);
    void NewPrompt(const QDBusMessage& message);
    void ReloadPrompts(const QDBusMessage& message);
    void OpenPrompt(const QString& promptId, const QDBusMessage& message);
    QString RunPrompt(const QString& promptId, const QList<velto::app::DBusInputPair>& inputs,
                      const QString& rawInputs, bool copyOutput, const QDBusMessage& message);
    QList<velto::app::DBusPromptMatch> FindPrompts(const QString& query, const QDBusMessage& message);
    QStringList PromptInputKeys(const QString& promptId, const QDBusMessage& message);

private:
    DesktopIntents& intents_;
    PromptIntents& promptIntents_;
    QDBusConnection connection_;
};

}  // namespace velto::app

Q_DECLARE_METATYPE(velto::app::DBusInputPair)
Q_DECLARE_METATYPE(velto::app::DBusPromptMatch)
