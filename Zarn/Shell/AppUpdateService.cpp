/*
 * Starts the updater when the bundle is configured for it and mirrors its state into properties.
 * The constructor either gets through the configuration check and the start, or leaves the service
 * unavailable for its whole life. After that, the updater's signals feed the setters, while
 * checkForUpdates pairs each foreground hold it takes with a release.
 */
#include "AppUpdateService.h"

#include "Zarn/Updates/UpdateWindows.h"

#include "Platform/Bundle.h"
#include "Platform/Error.h"
#include "ZarnKit/Logging.h"

namespace Zarn {

namespace {
bool isNonEmptyText(const QVariant& value)
{
    // The type is tested too, because a number would also convert to a non-empty string.
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}
}  // namespace

AppUpdateService& AppUpdateService::shared()
{
    static auto* service = new AppUpdateService(Platform::Bundle::main(),
                                                Platform::standardSoftwareUpdaterFactory(updateWindowsFactory()));
    return *service;
}

bool AppUpdateService::hasUpdateConfiguration(const Platform::Bundle& bundle)
{
    return isNonEmptyText(bundle.infoValue(QStringLiteral("ZarnUpdateFeedURL"))) &&
           isNonEmptyText(bundle.infoValue(QStringLiteral("ZarnUpdatePublicKey")));
}

AppUpdateService::AppUpdateService(const Platform::Bundle& bundle, Platform::SoftwareUpdaterFactory makeUpdater,
                                   QObject* parent)
    : QObject(parent)
{
    if (!hasUpdateConfiguration(bundle)) {
        ZarnKit::clog(ZarnKit::LogLevel::info,
                      QStringLiteral("The update framework is not configured for this build; updates are disabled"));
        return;
    }
    // The delegate is declared before controller_, so it is already constructed here and is
    // destroyed after this service has let go of the updater.
    controller_ = makeUpdater(userDriverDelegate_);
    try {
        controller_->start();
    } catch (...) {
        ZarnKit::clog(ZarnKit::LogLevel::error, [&] {
            return QStringLiteral("The update framework failed to start: ") + Platform::localizedDescriptionOf(std::current_exception());
        });
        // controller_ stays set after a failed start, which is why checkForUpdates tests
        // isAvailable_ as well.
        return;
    }
    isAvailable_ = true;
    canCheckForUpdates_ = controller_->canCheckForUpdates();
    lastCheckDate_ = controller_->lastUpdateCheckDate();
    // Reports may come from the updater's threads; the queued call is dropped
    // once this service is gone.
    connect(controller_.get(), &Platform::SoftwareUpdater::canCheckForUpdatesChanged, this,
            [this](bool canCheck, const QDateTime& lastCheck) {
                // Each setter compares on its own, so a report that changes just the date emits
                // one signal.
                setCanCheckForUpdates(canCheck);
                setLastCheckDate(lastCheck);
            },
            Qt::QueuedConnection);
    // A check that ends without a session has no session end to give back the foreground, so the
    // hold is released here.
    connect(controller_.get(), &Platform::SoftwareUpdater::checkEndedWithoutSession, this,
            [this] { userDriverDelegate_.releaseForegroundHold(); });
}

void AppUpdateService::checkForUpdates()
{
    if (!controller_ || !isAvailable_) return;
    // Remembers whether this call took the hold, so that a refused check does not release one it
    // did not take.
    const bool tookHold = userDriverDelegate_.acquireForegroundHold();
    // A refused check starts no session, so no session end would give back
    // the hold it took.
    if (controller_->checkForUpdates() == Platform::SoftwareUpdater::CheckStart::refused && tookHold)
        userDriverDelegate_.releaseForegroundHold();
}

void AppUpdateService::setCanCheckForUpdates(bool value)
{
    if (canCheckForUpdates_ == value) return;
    canCheckForUpdates_ = value;
    emit canCheckForUpdatesChanged();
}

void AppUpdateService::setLastCheckDate(const QDateTime& value)
{
    if (lastCheckDate_ == value) return;
    lastCheckDate_ = value;
    emit lastCheckDateChanged();
}

}  // namespace Zarn

#include "moc_AppUpdateService.cpp"
