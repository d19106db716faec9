#pragma once

// The GNOME Shell search provider (org.gnome.Shell.SearchProvider2 at
// /com/velto/app/SearchProvider): answers the desktop's search from the store of searchable
// items, and a chosen result continues like a run activity: the palette opens, then that
// prompt's run sheet.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "app/model/integration/DesktopIntents.hpp"
#include "app/model/integration/SearchableItemStore.hpp"

namespace velto::app {

// The icon shown beside every result: the application's own.
inline constexpr char searchResultIcon[] = "com.velto.app";

// Answers on the object it is made for; the store and the intents must outlive it.
class SearchProviderAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")

public:
    SearchProviderAdaptor(QObject* object, const SearchableItemStore& store, DesktopIntents& intents,
                          QDBusConnection connection);

    // Each slot takes its call's message, for releaseOnBusThread (AppBus.hpp).
public slots:
    QStringList GetInitialResultSet(const QStringList& terms, const QDBusMessage& message);
    QStringList GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms,
                                      const QDBusMessage& message);
    // One dictionary per known identifier: "id", "name" (the title), "description" (the goal,
    // when there is one) and "gicon"; the title and goal with their control characters as
    // visible escapes (text::terminalSafe).
    QList<QVariantMap> GetResultMetas(const QStringList& identifiers, const QDBusMessage& message);
    void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp,
                        const QDBusMessage& message);
    // Opens the palette searching for the terms, joined by spaces.
    void LaunchSearch(const QStringList& terms, uint timestamp, const QDBusMessage& message);

private:
    const SearchableItemStore& store_;
    DesktopIntents& intents_;
    QDBusConnection connection_;
};

}  // namespace velto::app
