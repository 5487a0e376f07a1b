#pragma once

#include "ViewExploreSection.h"

#include "Zarn/Common/ModelLifetime.h"

#include "ZarnKit/API/ExploreResponse.h"
#include "ZarnKit/DefaultCache.h"


#include <QCoroTask>
#include <QList>
#include <QObject>

#include <exception>

namespace Zarn {

// The state of an explore page: the sections of the catalogue's explore feed,
// shown from the cache at once and replaced by the server's answer, which is
// stored back whole under "ExploreViewCache". Main thread; the operations
// never throw (a failed load ends in `error` and the log, a cache failure in
// the log only). Loads are not serialised: two run side by side and the
// answer processed last stays. Destroying the model cancels its requests.
class ExploreViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(bool needRelogin READ needRelogin WRITE setNeedRelogin NOTIFY needReloginChanged)

public:
    static const QString kCacheKey;

    explicit ExploreViewModel(QObject* parent = nullptr);

    const QList<ViewExploreSection>& sections() const { return sections_; }
    bool isLoading() const { return isLoading_; }
    // The error of the last failed server load; null once a load starts.
    std::exception_ptr error() const { return error_; }
    bool isRefreshing() const { return isRefreshing_; }
    // A flag for the page; no operation reads or writes it.
    bool needRelogin() const { return needRelogin_; }
    void setNeedRelogin(bool needRelogin);

    // Fetches the feed, publishes its sections, writes the cache and stores
    // the refresh date. In the design-time preview it shows a fixed sample
    // and asks nobody.
    QCoro::Task<> loadExploreData();
    // The same with `isRefreshing` set, unless a load or a refresh runs.
    QCoro::Task<> refresh();
    // Builds, publishes and caches the display sections of the feed.
    QCoro::Task<> processExploreResponse(QList<ZarnKit::ExploreSection> content);
    // Shows the cached feed when it can be read; otherwise changes nothing.
    QCoro::Task<> loadFromCache();
    QCoro::Task<> saveToCache(QList<ViewExploreSection> sections);

signals:
    void sectionsChanged();
    void isLoadingChanged();
    void errorChanged();
    void isRefreshingChanged();
    void needReloginChanged();

private:
    void storeLastRefreshDate();
    void setSections(QList<ViewExploreSection> sections);
    void setIsLoading(bool isLoading);
    void setError(std::exception_ptr error);
    void setIsRefreshing(bool isRefreshing);

    QList<ViewExploreSection> sections_;
    bool isLoading_ = false;
    std::exception_ptr error_;
    bool isRefreshing_ = false;
    bool needRelogin_ = false;
    ZarnKit::DefaultCache<QList<ViewExploreSection>> cache_;
    ModelLifetime lifetime_;
};

}  // namespace Zarn
