#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace Zarn {

// The settings window's model of the sign-in and of the cache row: whether a
// user is signed in (read again on every sign-in and sign-out notification),
// the text of the cache size and whether a clearing runs. The cache is the
// image pipeline's disk cache; this program keeps no HTTP response cache, so
// nothing else is counted or cleared. Main thread only; every property
// notifies only when its value changes.
class SettingsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool showCacheLoading READ showCacheLoading NOTIFY showCacheLoadingChanged)
    Q_PROPERTY(QString cacheUsed READ cacheUsed NOTIFY cacheUsedChanged)
public:
    // What the state reads and acts on. `measureDiskCache` reports the bytes
    // of the disk cache or throws; `clearDiskCache` empties it.
    struct Sources {
        std::function<bool()> isAuthenticated;
        std::function<QCoro::Task<qint64>()> measureDiskCache;
        std::function<QCoro::Task<>()> clearDiskCache;

        // The identity client and the shared image pipeline.
        static Sources production();
    };

    explicit SettingsState(Sources sources, QObject* parent = nullptr);

    bool isAuthenticated() const { return isAuthenticated_; }
    bool showCacheLoading() const { return showCacheLoading_; }
    // Empty before the first measurement, "-" after a failed one.
    const QString& cacheUsed() const { return cacheUsed_; }

    // Reads the sign-in, subscribes to its notifications (once per state) and
    // measures the cache.
    void refresh();
    // Starts a measurement; the text changes when it ends.
    void updateCacheUsed();
    // Returns at once; from the next turn of the event loop "Clearing..." is
    // shown until the cache is cleared, then the cache is measured again.
    void clearCache();

    // "<MB with two decimals> MB", no grouping: 1,572,864 bytes are "1.50 MB".
    static QString cacheSizeText(qint64 bytes);

signals:
    void isAuthenticatedChanged(bool isAuthenticated);
    void showCacheLoadingChanged(bool showCacheLoading);
    void cacheUsedChanged(const QString& cacheUsed);

private:
    void subscribeToAuthNotifications();
    QCoro::Task<> measure();
    QCoro::Task<> clear();
    void setIsAuthenticated(bool value);
    void setShowCacheLoading(bool value);
    void setCacheUsed(const QString& value);

    Sources sources_;
    bool isAuthenticated_ = false;
    bool showCacheLoading_ = false;
    QString cacheUsed_;
    bool subscribed_ = false;  // to the sign-in notifications, for the state's life
};

}  // namespace Zarn
