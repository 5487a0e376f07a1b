#pragma once

#include "ZarnKit/API/CollectionListResponse.h"
#include "ZarnKit/DefaultCache.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <exception>

namespace Zarn {

// The collections page's state: the list a page of 50 at a time, the first
// page kept in the object cache for 300 s so the last list shows at once.
// Operations never throw: a failed first page ends in `error`, a failed
// further page only in a log line. Main thread.
//
// A further page counts only for the list it was asked for: when a first-page
// load starts, or any load replaces the list, while it runs, its answer is
// dropped (pages stay in order and none is skipped). A first-page load that
// fails replaces nothing, so a further page started after it still counts.
class CollectionsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY isLoadingMoreChanged)
    Q_PROPERTY(qint64 currentPage READ currentPage NOTIFY currentPageChanged)
public:
    static constexpr qint64 kPageSize = 50;
    static constexpr double kCacheExpirySeconds = 300;
    // The object-cache key of the first page.
    static QString cacheKey() { return QStringLiteral("CollectionsViewCache"); }
    // The three collections the design-time preview shows.
    static QList<ZarnKit::CollectionListItem> sampleCollections();

    explicit CollectionsViewModel(QObject* parent = nullptr);

    // Server order: page 1 (from the server or the cache), then every page since.
    const QList<ZarnKit::CollectionListItem>& collections() const { return collections_; }
    bool isLoading() const { return isLoading_; }
    // The failure of the last first-page load; null when it succeeded or runs.
    std::exception_ptr error() const { return error_; }
    bool hasError() const { return static_cast<bool>(error_); }
    bool isRefreshing() const { return isRefreshing_; }
    bool hasMore() const { return hasMore_; }
    bool isLoadingMore() const { return isLoadingMore_; }
    // The last page loaded, from 1.
    qint64 currentPage() const { return currentPage_; }

    // Page 1 from the server: replaces the list, resets the page count and
    // writes the cache. Not serialised: the answer that arrives last stays.
    QCoro::Task<> loadCollections();
    // loadCollections() framed by `isRefreshing`.
    QCoro::Task<> refresh();
    // The page after `currentPage`, appended; only with `hasMore` and while no
    // further page loads.
    QCoro::Task<> loadMore();
    // The cached first page, when there is one, replaces the list.
    QCoro::Task<> loadFromCache();
    QCoro::Task<> saveToCache(ZarnKit::CollectionListResponse response);

signals:
    void collectionsChanged();
    void isLoadingChanged(bool isLoading);
    void errorChanged();
    void isRefreshingChanged(bool isRefreshing);
    void hasMoreChanged(bool hasMore);
    void isLoadingMoreChanged(bool isLoadingMore);
    void currentPageChanged(qint64 currentPage);

private:
    void replaceCollections(QList<ZarnKit::CollectionListItem> collections);
    void setCollections(QList<ZarnKit::CollectionListItem> collections);
    void setLoading(bool loading);
    void setError(std::exception_ptr error);
    void setRefreshing(bool refreshing);
    void setHasMore(bool hasMore);
    void setLoadingMore(bool loading);
    void setCurrentPage(qint64 page);

    QList<ZarnKit::CollectionListItem> collections_;
    bool isLoading_ = false;
    std::exception_ptr error_;
    bool isRefreshing_ = false;
    bool hasMore_ = false;
    bool isLoadingMore_ = false;
    qint64 currentPage_ = 1;
    ZarnKit::DefaultCache<ZarnKit::CollectionListResponse> cache_;
    // Moves on when a first-page load starts and whenever the list is replaced.
    quint64 listGeneration_ = 0;
};

}  // namespace Zarn
