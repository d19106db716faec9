/*
 * Serves the desktop shell's search over D-Bus: terms and result identifiers arrive as Qt string
 * lists and are turned into std::string vectors for the store's search index, and the index's
 * answers are turned back for the reply. Result metadata is built for each item the index returns.
 * Activating a result or launching a search hands off to the desktop intents. Every slot first
 * passes its call's message to releaseOnBusThread before doing any work.
 */
#include "app/platform/SearchProvider.hpp"

#include <QDBusMetaType>

#include <string>
#include <utility>
#include <vector>

#include "app/platform/AppBus.hpp"
#include "veltokit/foundation/Text.hpp"

namespace velto::app {

namespace {

// Copies each string in order; an empty list gives an empty vector.
std::vector<std::string> texts(const QStringList& list) {
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& text : list) result.push_back(text.toStdString());
    return result;
}

QStringList qTexts(const std::vector<std::string>& list) {
    QStringList result;
    result.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& text : list) result.push_back(QString::fromStdString(text));
    return result;
}

}  // namespace

SearchProviderAdaptor::SearchProviderAdaptor(QObject* object, const SearchableItemStore& store, DesktopIntents& intents,
                                             QDBusConnection connection)
    : QDBusAbstractAdaptor(object), store_(store), intents_(intents), connection_(std::move(connection)) {
    // Registered here, before any reply, so QtDBus can marshal the list of dictionaries that
    // GetResultMetas returns.
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

QStringList SearchProviderAdaptor::GetInitialResultSet(const QStringList& terms, const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    return qTexts(store_.searchIndex()->searchResults(texts(terms)));
}

QStringList SearchProviderAdaptor::GetSubsearchResultSet(const QStringList& previousResults, const QStringList& terms,
                                                         const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    // The shell's earlier results are passed along so the index narrows them instead of searching
    // anew.
    return qTexts(store_.searchIndex()->narrowedSearchResults(texts(previousResults), texts(terms)));
}

QList<QVariantMap> SearchProviderAdaptor::GetResultMetas(const QStringList& identifiers, const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    // Held in a local for the whole loop, since the item pointers come from it.
    const auto index = store_.searchIndex();
    const std::vector<const SearchableItem*> items = index->resultItems(texts(identifiers));
    QList<QVariantMap> metas;
    metas.reserve(static_cast<qsizetype>(items.size()));
    for (const SearchableItem* item : items) {
        // The shell shows the title and the goal on a line each: their controls as the
        // application and the command line show them, so that none reorders or splits it.
        QVariantMap meta{{QStringLiteral("id"), QString::fromStdString(item->uniqueIdentifier)},
                         {QStringLiteral("name"), QString::fromStdString(text::terminalSafe(item->title))},
                         {QStringLiteral("gicon"), QString::fromLatin1(searchResultIcon)}};
        // A missing goal leaves the key out rather than sending an empty description.
        if (item->contentDescription) {
            meta.insert(QStringLiteral("description"),
                        QString::fromStdString(text::terminalSafe(*item->contentDescription)));
        }
        metas.push_back(meta);
    }
    return metas;
}

void SearchProviderAdaptor::ActivateResult(const QString& identifier, const QStringList&, uint,
                                           const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    // The terms and timestamp go unused; only the identifier picks what opens.
    intents_.openSearchResult(identifier.toStdString());
}

void SearchProviderAdaptor::LaunchSearch(const QStringList& terms, uint, const QDBusMessage& message) {
    releaseOnBusThread(connection_, message);
    // Terms ["deploy", "site"] become "deploy site".
    intents_.openPaletteSearching(terms.join(QLatin1Char(' ')).toStdString());
}

}  // namespace velto::app
