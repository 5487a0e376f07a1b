/*
 * Keeps the sign-in flag and the cache row's text and loading flag, and reads the facts behind
 * them through injected functions. A refresh reads the sign-in at once, subscribes to later
 * changes and starts a measurement. Measuring and clearing are coroutines that suspend while the
 * image cache works and then publish through the private setters. Since the state can be destroyed
 * during such a wait, each coroutine checks that it still exists before touching a member again.
 */
#include "SettingsState.h"

#include "Zarn/Common/ChangedValue.h"

#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Logging.h"

#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"

#include <QPointer>
#include <QTimer>

#include <exception>
#include <utility>
#include <optional>

namespace Zarn {

SettingsState::Sources SettingsState::Sources::production()
{
    return Sources{
        .isAuthenticated = [] { return ZarnKit::AuthManager::shared().client().isAuthenticated(); },
        .measureDiskCache = [] { return ZarnKit::ImagePipeline::shared().diskStorageSize(); },
        .clearDiskCache = [] { return ZarnKit::ImagePipeline::shared().clearDiskCache(); },
    };
}

SettingsState::SettingsState(Sources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {}

QString SettingsState::cacheSizeText(qint64 bytes)
{
    // Divides by 1,048,576 and rounds to two decimals, so small caches vanish in the text: 10,000
    // bytes give "0.01 MB", 5,000 bytes "0.00 MB".
    return QString::asprintf("%.2f", static_cast<double>(bytes) / (1024.0 * 1024.0)) + QStringLiteral(" MB");
}

void SettingsState::refresh()
{
    setIsAuthenticated(sources_.isAuthenticated());
    subscribeToAuthNotifications();
    updateCacheUsed();
}

void SettingsState::subscribeToAuthNotifications()
{
    // Sets the flag and tests its old value in one step. Without it every further refresh would
    // add a second pair of observers.
    if (std::exchange(subscribed_, true)) return;
    auto& center = Platform::NotificationCenter::defaultCenter();
    // Queued: the sign-in that posted has finished when the client is read.
    for (const QString& name : {ZarnKit::AuthNotifications::userLoggedIn(), ZarnKit::AuthNotifications::userLoggedOut()})
        center.addObserver(
            name, this, [this](const Platform::Notification&) { setIsAuthenticated(sources_.isAuthenticated()); },
            Qt::QueuedConnection);
}

// The returned task is dropped on purpose of the call: a QCoro task starts at once and runs on
// without its handle. Calls may overlap, and the measurement that ends last sets the text.
void SettingsState::updateCacheUsed() { measure(); }

QCoro::Task<> SettingsState::measure()
{
    // Turns null when the state is destroyed during the wait below, which the raw this pointer in
    // the coroutine would not show.
    QPointer<SettingsState> self(this);
    std::optional<qint64> bytes;
    QString failure;
    try {
        bytes = co_await sources_.measureDiskCache();
    } catch (const std::exception& error) {
        failure = Platform::describeException(error);
    }
    if (!self) co_return;
    // Still empty only when the measurement threw, so a size of 0 bytes is a result and shows as
    // "0.00 MB".
    if (!bytes) {
        ZarnKit::clogAt(ZarnKit::LogLevel::error, QStringLiteral("Image disk cache size error: ") + failure,
                        QStringLiteral(__FILE__), QStringLiteral("updateCacheUsed()"), __LINE__);
        setCacheUsed(QStringLiteral("-"));
        co_return;
    }
    // No HTTP response cache to add: the program keeps none.
    setCacheUsed(cacheSizeText(*bytes));
    ZarnKit::clog(ZarnKit::LogLevel::info, QStringLiteral("Disk cache size: ") + cacheUsed_);
}

void SettingsState::clearCache()
{
    // With this as the timer's context the call is dropped if the state is destroyed before the
    // event loop turns.
    QTimer::singleShot(0, this, [this] {
        setShowCacheLoading(true);
        clear();
    });
}

QCoro::Task<> SettingsState::clear()
{
    QPointer<SettingsState> self(this);
    try {
        co_await sources_.clearDiskCache();
    } catch (const std::exception& error) {
        // What stays behind is counted by the measurement below.
        ZarnKit::clog(ZarnKit::LogLevel::error, [&] {
            return QStringLiteral("Clearing the image disk cache failed: ") + Platform::describeException(error);
        });
    }
    if (!self) co_return;
    // Reached after a caught failure too, so that the loading flag is lowered again. The
    // measurement is only started here, so the flag can drop while the old size is still shown.
    updateCacheUsed();
    setShowCacheLoading(false);
}

void SettingsState::setIsAuthenticated(bool value)
{
    if (storeIfChanged(isAuthenticated_, value)) emit isAuthenticatedChanged(value);
}

void SettingsState::setShowCacheLoading(bool value)
{
    if (storeIfChanged(showCacheLoading_, value)) emit showCacheLoadingChanged(value);
}

void SettingsState::setCacheUsed(const QString& value)
{
    if (storeIfChanged(cacheUsed_, value)) emit cacheUsedChanged(value);
}

}  // namespace Zarn

#include "moc_SettingsState.cpp"
