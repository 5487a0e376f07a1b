/*
 * Holds the state behind the tray menu and runs wallpaper changes through one apply coordinator,
 * refusing a manual change while another is running. A manual change marks itself as running,
 * awaits the coordinator and then records the outcome for the error line, the automation and the
 * analytics, with a history entry on success. Automatic changes come from the automation
 * coordinator, whose callbacks copy its state into the model and record its successes. The running
 * flag and the status line are derived from several members, and updateDerived signals them after
 * a setter or an activity report has changed something.
 */
#include "MacMenuBarModel.h"

#include "MacMenuAccount.h"
#include "WallpaperActivity.h"
#include "WallpaperHistoryStore.h"

#include "ZarnKit/API/HTTPSession.h"
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/Auth/AccountSession.h"
#include "ZarnKit/GraphemeText.h"
#include "ZarnKit/Mac/DesktopWallpaperService.h"
#include "ZarnKit/Mac/LaunchAtLoginService.h"
#include "ZarnKit/Mac/ScreenPowerMonitor.h"
#include "ZarnKit/Mac/WallpaperApplyCoordinator.h"
#include "ZarnKit/Mac/WallpaperApplyError.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"
#include "ZarnKit/Mac/WallpaperFailureSentence.h"

#include "Platform/Error.h"
#include "Platform/SystemClockMonitor.h"
#include "Platform/SystemWallClockTimer.h"
#include "Platform/UserDefaults.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

namespace Zarn {

using namespace ZarnKit;
using Origin = ZarnAnalytics::MacApplyOrigin;

namespace {

// Where the session's desktop has no backend: every change fails with a
// message the user can act on.
class UnsupportedDesktopBackend final : public Platform::DesktopBackend {
public:
    QString name() const override { return QStringLiteral("unsupported desktop"); }
    Scope scope() const override { return Scope::perScreen; }
    // Neither method is a coroutine, so the exception leaves the call itself, before there is a
    // task to await.
    QCoro::Task<Platform::DesktopPicture> currentPicture(Platform::DesktopScreen) override { throw unsupported(); }
    QCoro::Task<> setPicture(Platform::DesktopScreen, QString, Platform::DesktopPicture) override { throw unsupported(); }

private:
    static Platform::DesktopBackendError unsupported()
    {
        return Platform::DesktopBackendError(
            MacMenuBarModel::tr("This desktop is not supported: Zarn cannot set its wallpaper."));
    }
};

}  // namespace

// Never returns null: a missing backend is replaced by the one that fails on use, so callers such
// as setsOnePictureForAllDisplays need no check.
std::shared_ptr<Platform::DesktopBackend> MacMenuBarModel::sessionDesktop(const QProcessEnvironment& environment)
{
    std::shared_ptr<Platform::DesktopBackend> desktop = Platform::makeDesktopBackend(environment);
    if (!desktop) desktop = std::make_shared<UnsupportedDesktopBackend>();
    return desktop;
}

MacMenuBarModel::Dependencies MacMenuBarModel::Dependencies::production()
{
    // wallpaperCacheBudget is not named here, so it keeps its default.
    return Dependencies{
        .api = std::make_shared<ZarnPublicAPI::ZarnPublicAPIClient>(ZarnNextAPI::publicWallpaperClient()),
        .downloader = std::make_shared<WallpaperDownloadService>(HTTPSession::shared().manager()),
        .desktop = sessionDesktop(QProcessEnvironment::systemEnvironment()),
        .displayService = std::make_shared<DisplayService>(),
        .userDefaults = Platform::UserDefaults::standard(),
        .now = [] { return QDateTime::currentDateTimeUtc(); },
        .screenPower = std::make_shared<ScreenPowerMonitor>(),
        .timers = Platform::systemWallClockTimerFactory(),
        .clockEvents = std::make_shared<Platform::SystemClockMonitor>(),
    };
}

// Created on first use and never deleted, so no destructor runs at exit and a reference to it,
// such as the detail page's, stays valid.
MacMenuBarModel& MacMenuBarModel::shared()
{
    static MacMenuBarModel* const model = new MacMenuBarModel(Dependencies::production());
    return *model;
}

// preferences_ starts with the defaults, because the stored ones can be read only once automation_
// exists further down.
MacMenuBarModel::MacMenuBarModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      activity_(std::make_unique<WallpaperActivity>()),
      account_(std::make_unique<MacMenuAccount>()),
      history_(std::make_unique<WallpaperHistoryStore>(*dependencies_.userDefaults, QString::fromLatin1(kHistoryKey))),
      preferences_(WallpaperAutomationCoordinator::defaultPreferences())
{
    // The callbacks below capture these pointers instead of `this`. The activity and the history
    // belong to the model, whose destructor resets applyCoordinator_ in its body, before those two
    // members are destroyed.
    const std::shared_ptr<DisplayService> displays = dependencies_.displayService;
    WallpaperActivity* const activity = activity_.get();
    const WallpaperHistoryStore* const history = history_.get();
    const QPointer<MacMenuBarModel> self(this);
    // The callback lists the local files of the first kKeptHistoryEntries history entries,
    // skipping those without a cached file URL. It reads the history when called, so it sees
    // entries added later.
    auto cacheUpkeep = std::make_shared<WallpaperCacheUpkeep>(dependencies_.wallpaperCacheBudget, [history] {
        QStringList files;
        for (const WallpaperHistoryEntry& entry : history->entries().mid(0, WallpaperCacheUpkeep::kKeptHistoryEntries)) {
            if (const std::optional<QUrl> file = WallpaperDownloadService::cachedFileURL(entry.wallpaperID(), entry.imageUrl()))
                files << file->toLocalFile();
        }
        return files;
    });
    applyCoordinator_ = std::make_unique<WallpaperApplyCoordinator>(
        dependencies_.api, dependencies_.downloader, std::make_shared<DesktopWallpaperService>(dependencies_.desktop, displays),
        [displays](const DisplayTarget& target) { return displays->targetResolution(target); },
        [activity](const WallpaperApplyActivity& report) { activity->update(report); }, std::move(cacheUpkeep));
    // The coordinator's reports go to the activity, and its stateChanged then brings isApplying
    // and the status line up to date.
    connect(activity, &WallpaperActivity::stateChanged, this, &MacMenuBarModel::updateDerived);
    automation_ = std::make_unique<WallpaperAutomationCoordinator>(*applyCoordinator_, *dependencies_.userDefaults,
                                                                   dependencies_.now, dependencies_.screenPower,
                                                                   dependencies_.timers, dependencies_.clockEvents.get());
    menuOpenedAt_ = dependencies_.now();

    // Assigned directly and not through the setters: nobody can be connected during construction,
    // so there is no one to signal.
    preferences_ = automation_->preferences();
    runtime_ = automation_->runtime();
    launchAtLoginEnabled_ = LaunchAtLoginService::isEnabled();

    // Both callbacks are installed before start(), so a change or a success it reports is not
    // lost.
    automation_->setOnStateChange([self](const WallpaperAutomationPreferences& preferences,
                                         const WallpaperAutomationRuntimeStatus& runtime) {
        if (!self) return;
        self->setPreferences(preferences);
        self->setRuntime(runtime);
    });
    automation_->setOnApplySuccess([self](Platform::Timestamp date, const WallpaperApplyResult& result, WallpaperSource source,
                                          const DisplayTarget& target) {
        if (self) self->recordHistory(date, result, source, WallpaperChangeTrigger::automatic, target);
    });
    automation_->start();
    // A zero timer runs once the event loop is reached, after the constructor has returned. With
    // `this` as its context it is dropped if the model goes first.
    QTimer::singleShot(0, this, [this] { automation_->reevaluateOverdueWork(); });
    displays_ = dependencies_.displayService->availableDisplays();
}

MacMenuBarModel::~MacMenuBarModel()
{
    // The automation's callbacks hold the model weakly; the coordinator goes
    // before the apply coordinator it drives.
    automation_.reset();
    applyCoordinator_.reset();
}

bool MacMenuBarModel::setsOnePictureForAllDisplays() const
{
    return dependencies_.desktop->scope() == Platform::DesktopBackend::Scope::allScreens;
}

DisplayTarget MacMenuBarModel::displayTarget() const { return applyCoordinator_->targetFor(preferences_.displayTarget); }

// The activity covers what the coordinator reports, automatic changes included. The two members
// cover a manual change from before its first report until its outcome is recorded, so there is no
// gap in which a second one could slip in.
bool MacMenuBarModel::isApplying() const
{
    return activity_->state().isInProgress() || currentOperation_ || applyingWallpaperID_;
}

// A failed activity's own message comes first, the last error shows while the activity is idle,
// and in its other states there is none. A text of exactly the limit is returned whole; a longer
// one is cut to kStatusMessageCut characters and gets "...".
std::optional<QString> MacMenuBarModel::statusMessage() const
{
    std::optional<QString> candidate;
    const WallpaperApplyActivity::Value& state = activity_->state().value();
    if (const auto* failed = std::get_if<WallpaperApplyActivity::Failed>(&state))
        candidate = failed->message;
    else if (std::holds_alternative<WallpaperApplyActivity::Idle>(state))
        candidate = lastError_;
    if (!candidate) return std::nullopt;
    // Longer than the limit exactly when its first `limit` characters are not all of it.
    if (prefixCharacters(*candidate, kStatusMessageLimit) == *candidate) return candidate;
    return prefixCharacters(*candidate, kStatusMessageCut) + QStringLiteral("...");
}

// Sets a picture from a source. If a change is running it returns silently, and a failure ends in
// recordFailure, so callers learn the outcome from the model's state and not from an exception.
QCoro::Task<> MacMenuBarModel::applyWallpaper(WallpaperSource source, Origin origin)
{
    if (isApplying()) co_return;
    const QPointer<MacMenuBarModel> self(this);
    // Set before the first wait, so a call made meanwhile finds isApplying true.
    setCurrentOperation(source);
    setLastRequestedSource(source);
    // The target the change is made for: the choice may move while it runs,
    // and the books must name where the picture went.
    const DisplayTarget chosen = preferences_.displayTarget;
    const DisplayTarget target = applyCoordinator_->targetFor(chosen);
    std::optional<WallpaperApplyResult> result;
    std::exception_ptr failure;
    try {
        result = co_await applyCoordinator_->apply(source, chosen);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (result)
        recordSuccess(*result, source, origin, target);
    else
        recordFailure(failure, source, origin);
    // Cleared last: listeners told that the change is over find the error line and the history
    // already updated.
    setCurrentOperation(std::nullopt);
}

// Sets one wallpaper by its id and, unlike the overload by source, reports to its caller: it
// throws when a change is already running and rethrows a failure after recording it. The refusal
// comes before anything is marked, so it is not recorded and leaves the running change's state
// alone.
QCoro::Task<WallpaperApplyResult> MacMenuBarModel::applyWallpaper(qint64 id, std::optional<WallpaperSource> source,
                                                                  Origin origin)
{
    if (isApplying()) throw WallpaperApplyError::alreadyInProgress();
    const QPointer<MacMenuBarModel> self(this);
    setApplyingWallpaperID(id);
    const DisplayTarget chosen = preferences_.displayTarget;
    const DisplayTarget target = applyCoordinator_->targetFor(chosen);
    std::optional<WallpaperApplyResult> result;
    std::exception_ptr failure;
    try {
        result = co_await applyCoordinator_->applyDirect(id, source, chosen);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the model is gone, the recording is skipped, but the caller still gets the result or the
    // exception below.
    if (self) {
        if (result)
            recordSuccess(*result, source, origin, target);
        else
            recordFailure(failure, source, origin);
        setApplyingWallpaperID(std::nullopt);
    }
    if (failure) std::rethrow_exception(failure);
    co_return *result;
}

// The entry is taken by value because it has to survive the wait, during which the history may
// change. The test for a running change comes first, so that an entry is not marked for a change
// that would be refused.
QCoro::Task<> MacMenuBarModel::applyHistoryEntry(WallpaperHistoryEntry entry)
{
    if (isApplying()) co_return;
    const QPointer<MacMenuBarModel> self(this);
    setApplyingHistoryEntryID(entry.id());
    try {
        (void)co_await applyWallpaper(entry.wallpaperID(), entry.source(), Origin::history);
    } catch (...) {
        // The by-id change has shown and recorded it.
    }
    if (self) setApplyingHistoryEntryID(std::nullopt);
}

// Repeats the very wallpaper when the activity knows its id. Otherwise it asks again for the
// activity's last source or, without one, for the source requested last, which may then bring a
// different picture.
QCoro::Task<> MacMenuBarModel::retryLastApply()
{
    if (const std::optional<qint64> id = activity_->lastWallpaperID()) {
        try {
            (void)co_await applyWallpaper(*id, activity_->lastSource(), Origin::retry);
        } catch (...) {
            // Shown and recorded by the change itself.
        }
        co_return;
    }
    co_await applyWallpaper(activity_->lastSource().value_or(lastRequestedSource_), Origin::retry);
}

// A change that missed some displays still counts as a success. With one of three failing, the
// error line reads "Failed on 1 display(s).", while the automation records a success and the
// analytics and the history entry carry the count 1.
void MacMenuBarModel::recordSuccess(const WallpaperApplyResult& result, std::optional<WallpaperSource> source,
                                    Origin origin, const DisplayTarget& target)
{
    const int failed = int(result.failedDisplays().size());
    setLastError(failed > 0 ? std::optional(tr("Failed on %1 display(s).").arg(failed)) : std::nullopt);
    automation_->recordManualSuccess();
    ZarnAnalytics::logMacSetWallpaper(source, origin, target, failed);
    recordHistory(Platform::Timestamp::fromDateTime(dependencies_.now()), result, source, WallpaperChangeTrigger::manual,
                  target);
}

// `error` must not be null, since it is rethrown. The same sentence goes to the error line and the
// automation; no history entry is made.
void MacMenuBarModel::recordFailure(const std::exception_ptr& error, std::optional<WallpaperSource> source, Origin origin)
{
    const QString message = wallpaperFailureSentence(error);
    setLastError(message);
    automation_->recordManualFailure(message);
    try {
        // Rethrowing is the way to get at the exception's type. One not derived from
        // std::exception is wrapped with the sentence, because the analytics call takes an
        // exception object.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ZarnAnalytics::logMacSetWallpaperFailed(source, origin, e);
    } catch (...) {
        ZarnAnalytics::logMacSetWallpaperFailed(source, origin, Platform::SimpleError(message));
    }
}

// Shared by manual and automatic changes, which differ in `trigger`. The target's title is stored
// as text, so an entry does not change with a later choice of display.
void MacMenuBarModel::recordHistory(Platform::Timestamp date, const WallpaperApplyResult& result,
                                    std::optional<WallpaperSource> source, WallpaperChangeTrigger trigger,
                                    const DisplayTarget& target)
{
    history_->record(WallpaperHistoryEntry(QUuid::createUuid(), date, source, trigger, result.wallpaperID, result.imageUrl,
                                           target.title(), result.failedDisplays().size()));
}

// Works on a copy and leaves preferences_ alone: the coordinator owns the preferences, and its
// state callback brings the new ones back through setPreferences.
void MacMenuBarModel::setAutomationEnabled(bool enabled)
{
    WallpaperAutomationPreferences preferences = preferences_;
    preferences.isEnabled = enabled;
    automation_->update(preferences);
    ZarnAnalytics::logMacAutomationEnabled(enabled);
}

// The switch shows what the system reports after the attempt, not what was asked for, so after a
// failure it returns to the real state. Only a successful call clears the error and is logged.
void MacMenuBarModel::setLaunchAtLogin(bool enabled)
{
    try {
        LaunchAtLoginService::setEnabled(enabled);
    } catch (...) {
        setLaunchAtLoginEnabled(LaunchAtLoginService::isEnabled());
        setLaunchAtLoginError(Platform::localizedDescriptionOf(std::current_exception()));
        return;
    }
    setLaunchAtLoginEnabled(LaunchAtLoginService::isEnabled());
    setLaunchAtLoginError(std::nullopt);
    ZarnAnalytics::logMacLaunchAtLogin(enabled);
}

QCoro::Task<> MacMenuBarModel::signOut()
{
    ZarnAnalytics::logMacMenuAction(ZarnAnalytics::MacMenuAction::signOut);
    const QPointer<MacMenuBarModel> self(this);
    // The shared pointer keeps the session alive while logOut runs, even if it stops being the
    // current one.
    const std::shared_ptr<AccountSession> session = AccountSession::current();
    if (session) co_await session->logOut();
    if (self) account_->refresh();
}

void MacMenuBarModel::refreshDisplays() { setDisplays(dependencies_.displayService->availableDisplays()); }

// The displays are read again at each opening, while overdue automation work waits for the event
// loop, so this handler returns without it.
void MacMenuBarModel::handleMenuDidBeginTracking()
{
    setMenuOpenedAt(dependencies_.now());
    refreshDisplays();
    QTimer::singleShot(0, this, [this] { automation_->reevaluateOverdueWork(); });
}

// Compares the derived values with those last announced and signals the differences. The
// remembered value is updated before the signal, so a slot that sets something and comes back here
// does not cause the same signal twice.
void MacMenuBarModel::updateDerived()
{
    const bool applying = isApplying();
    if (applying != wasApplying_) {
        wasApplying_ = applying;
        emit isApplyingChanged(applying);
    }
    std::optional<QString> message = statusMessage();
    if (message != shownStatusMessage_) {
        shownStatusMessage_ = std::move(message);
        emit statusMessageChanged();
    }
}

// Each setter stores an equal value silently and tells of a real change.
#define ZARN_SETTER(name, type, member, signal)  \
    void MacMenuBarModel::name(type value)         \
    {                                              \
        if (member == value) return;               \
        member = std::move(value);                 \
        emit signal;                               \
        updateDerived();                           \
    }

// The member's own signal goes out before the derived ones, so its listeners can already see
// isApplying() changed while isApplyingChanged is still to come. A const reference cannot be moved
// from, so those setters copy.
ZARN_SETTER(setPreferences, const WallpaperAutomationPreferences&, preferences_, preferencesChanged())
ZARN_SETTER(setRuntime, const WallpaperAutomationRuntimeStatus&, runtime_, runtimeChanged())
ZARN_SETTER(setDisplays, const QList<DisplayDescriptor>&, displays_, displaysChanged())
ZARN_SETTER(setCurrentOperation, std::optional<WallpaperSource>, currentOperation_, currentOperationChanged())
ZARN_SETTER(setLastError, std::optional<QString>, lastError_, lastErrorChanged())
ZARN_SETTER(setLaunchAtLoginEnabled, bool, launchAtLoginEnabled_, launchAtLoginEnabledChanged(launchAtLoginEnabled_))
ZARN_SETTER(setLaunchAtLoginError, std::optional<QString>, launchAtLoginError_, launchAtLoginErrorChanged())
ZARN_SETTER(setApplyingHistoryEntryID, std::optional<QUuid>, applyingHistoryEntryID_, applyingHistoryEntryIDChanged())
ZARN_SETTER(setMenuOpenedAt, const QDateTime&, menuOpenedAt_, menuOpenedAtChanged(menuOpenedAt_))
ZARN_SETTER(setApplyingWallpaperID, std::optional<qint64>, applyingWallpaperID_, applyingWallpaperIDChanged())
ZARN_SETTER(setLastRequestedSource, WallpaperSource, lastRequestedSource_, lastRequestedSourceChanged())

#undef ZARN_SETTER

}  // namespace Zarn

#include "moc_MacMenuBarModel.cpp"
