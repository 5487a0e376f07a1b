#pragma once

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Mac/DisplayDescriptor.h"
#include "ZarnKit/Mac/DisplayService.h"
#include "ZarnKit/Mac/ScreenPowerObserving.h"
#include "ZarnKit/Mac/WallpaperApplyResult.h"
#include "ZarnKit/Mac/WallpaperAutomationPreferences.h"
#include "ZarnKit/Mac/WallpaperAutomationRuntimeStatus.h"
#include "ZarnKit/Mac/WallpaperCacheUpkeep.h"
#include "ZarnKit/Mac/WallpaperDownloading.h"
#include "ZarnKit/Mac/WallpaperHistoryEntry.h"
#include "ZarnKit/Mac/WallpaperSource.h"

#include "Platform/DesktopBackend.h"
#include "Platform/WallClockTimer.h"
#include "ZarnPublicAPI/ZarnPublicWallpaperProviding.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class UserDefaults;
}

namespace ZarnKit {
class WallpaperApplyCoordinator;
class WallpaperAutomationCoordinator;
}  // namespace ZarnKit

namespace Zarn {

class MacMenuAccount;
class WallpaperActivity;
class WallpaperHistoryStore;

// The one model behind the tray menu: owns the wallpaper engine of the
// running program (apply and automation coordinators with their services),
// the activity indicator, the account line and the applied-wallpaper
// history; turns the user's requests into changes and keeps the books of
// each one; mirrors the automation's state; keeps the display list and the
// launch-at-login switch; and reacts when the menu opens.
//
// Main thread only. Every entry point checks `isApplying` and sets its marker
// with no suspension in between, so at most one manual change runs.
class MacMenuBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isApplying READ isApplying NOTIFY isApplyingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY statusMessageChanged)
    Q_PROPERTY(bool isAutomationActive READ isAutomationActive NOTIFY preferencesChanged)
    Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled NOTIFY launchAtLoginEnabledChanged)
    Q_PROPERTY(QDateTime menuOpenedAt READ menuOpenedAt NOTIFY menuOpenedAtChanged)
    Q_PROPERTY(QUuid applyingHistoryEntryID READ applyingHistoryEntryIDValue NOTIFY applyingHistoryEntryIDChanged)
public:
    // What the engine is built from. The program uses `production()`; tests
    // pass their own wallpaper provider, downloader, desktop, screens, clock,
    // timers and screen power, and get real coordinators over them.
    struct Dependencies {
        std::shared_ptr<ZarnPublicAPI::ZarnPublicWallpaperProviding> api;
        std::shared_ptr<ZarnKit::WallpaperDownloading> downloader;
        std::shared_ptr<Platform::DesktopBackend> desktop;
        std::shared_ptr<ZarnKit::DisplayService> displayService;
        Platform::UserDefaults* userDefaults = nullptr;  // automation records and history; must outlive the model
        std::function<QDateTime()> now;
        std::shared_ptr<ZarnKit::ScreenPowerObserving> screenPower;
        Platform::WallClockTimerFactory timers;
        std::shared_ptr<Platform::SystemClockEvents> clockEvents;  // may be null
        // Bytes the downloaded pictures may take beyond those still in use.
        qint64 wallpaperCacheBudget = ZarnKit::WallpaperCacheUpkeep::kDefaultBudget;

        // The session's desktop, screens, clock, timers and catalogue client.
        static Dependencies production();
    };

    static constexpr const char* kHistoryKey = "ZarnMacWallpaperHistory";
    static constexpr int kStatusMessageLimit = 30;
    static constexpr int kStatusMessageCut = 27;

    // Built on first use from the production set; kept for the process.
    static MacMenuBarModel& shared();

    // The desktop backend the environment's session calls for; where none
    // fits, one whose every change fails with "This desktop is not supported".
    static std::shared_ptr<Platform::DesktopBackend> sessionDesktop(const QProcessEnvironment& environment);

    // Builds the engine, mirrors the automation's state, starts it and reads
    // the displays. The menu-opened handling is the tray icon's to call.
    explicit MacMenuBarModel(Dependencies dependencies, QObject* parent = nullptr);
    ~MacMenuBarModel() override;

    WallpaperActivity& activity() const { return *activity_; }
    MacMenuAccount& account() const { return *account_; }
    WallpaperHistoryStore& history() const { return *history_; }
    ZarnKit::WallpaperApplyCoordinator& applyCoordinator() const { return *applyCoordinator_; }
    ZarnKit::WallpaperAutomationCoordinator& automation() const { return *automation_; }
    const ZarnKit::DisplayService& displayService() const { return *dependencies_.displayService; }

    const ZarnKit::WallpaperAutomationPreferences& preferences() const { return preferences_; }
    const ZarnKit::WallpaperAutomationRuntimeStatus& runtime() const { return runtime_; }
    const QList<ZarnKit::DisplayDescriptor>& displays() const { return displays_; }
    std::optional<ZarnKit::WallpaperSource> currentOperation() const { return currentOperation_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    bool launchAtLoginEnabled() const { return launchAtLoginEnabled_; }
    const std::optional<QString>& launchAtLoginError() const { return launchAtLoginError_; }
    std::optional<QUuid> applyingHistoryEntryID() const { return applyingHistoryEntryID_; }
    QDateTime menuOpenedAt() const { return menuOpenedAt_; }
    std::optional<qint64> applyingWallpaperID() const { return applyingWallpaperID_; }
    ZarnKit::WallpaperSource lastRequestedSource() const { return lastRequestedSource_; }

    // Whether the desktop keeps one picture for all displays, so that only
    // "All Displays" can be chosen.
    bool setsOnePictureForAllDisplays() const;
    // Where changes go now: the chosen target, or All Displays where the
    // desktop keeps one picture for all. The stored choice stays as the user
    // made it, for a desktop that keeps one picture per display.
    ZarnKit::DisplayTarget displayTarget() const;

    bool isApplying() const;
    // The menu's error line, cut to 27 characters and "..." when above 30.
    std::optional<QString> statusMessage() const;
    bool isAutomationActive() const { return preferences_.isEnabled; }

    // Today's or a random wallpaper on the chosen target; dropped while a
    // change runs; a failure ends up in `lastError`, never thrown.
    QCoro::Task<> applyWallpaper(ZarnKit::WallpaperSource source, ZarnKit::ZarnAnalytics::MacApplyOrigin origin);
    // One wallpaper by id. Throws WallpaperApplyError::alreadyInProgress
    // while a change runs (touching nothing), and the change's error.
    QCoro::Task<ZarnKit::WallpaperApplyResult> applyWallpaper(qint64 id, std::optional<ZarnKit::WallpaperSource> source,
                                                              ZarnKit::ZarnAnalytics::MacApplyOrigin origin);
    QCoro::Task<> applyHistoryEntry(ZarnKit::WallpaperHistoryEntry entry);
    // Again what the activity last did, else the last requested source.
    QCoro::Task<> retryLastApply();

    void setAutomationEnabled(bool enabled);
    void setLaunchAtLogin(bool enabled);
    QCoro::Task<> signOut();
    // Reads the displays again; the settings views call it too.
    void refreshDisplays();
    // Each time the menu opens: stamps the time, reads the displays and lets
    // the automation make a change that fell due.
    void handleMenuDidBeginTracking();

signals:
    void isApplyingChanged(bool isApplying);
    void statusMessageChanged();
    void preferencesChanged();
    void runtimeChanged();
    void displaysChanged();
    void currentOperationChanged();
    void lastErrorChanged();
    void launchAtLoginEnabledChanged(bool enabled);
    void launchAtLoginErrorChanged();
    void applyingHistoryEntryIDChanged();
    void menuOpenedAtChanged(const QDateTime& openedAt);
    void applyingWallpaperIDChanged();
    void lastRequestedSourceChanged();

private:
    QString statusMessageText() const { return statusMessage().value_or(QString()); }
    QUuid applyingHistoryEntryIDValue() const { return applyingHistoryEntryID_.value_or(QUuid()); }

    // The books of a change that set the picture somewhere, in this order:
    // the error line, the automation's record, the event, the history.
    void recordSuccess(const ZarnKit::WallpaperApplyResult& result, std::optional<ZarnKit::WallpaperSource> source,
                       ZarnKit::ZarnAnalytics::MacApplyOrigin origin, const ZarnKit::DisplayTarget& target);
    void recordFailure(const std::exception_ptr& error, std::optional<ZarnKit::WallpaperSource> source,
                       ZarnKit::ZarnAnalytics::MacApplyOrigin origin);
    void recordHistory(Platform::Timestamp date, const ZarnKit::WallpaperApplyResult& result,
                       std::optional<ZarnKit::WallpaperSource> source, ZarnKit::WallpaperChangeTrigger trigger,
                       const ZarnKit::DisplayTarget& target);

    void setPreferences(const ZarnKit::WallpaperAutomationPreferences& preferences);
    void setRuntime(const ZarnKit::WallpaperAutomationRuntimeStatus& runtime);
    void setDisplays(const QList<ZarnKit::DisplayDescriptor>& displays);
    void setCurrentOperation(std::optional<ZarnKit::WallpaperSource> source);
    void setLastError(std::optional<QString> error);
    void setLaunchAtLoginEnabled(bool enabled);
    void setLaunchAtLoginError(std::optional<QString> error);
    void setApplyingHistoryEntryID(std::optional<QUuid> id);
    void setMenuOpenedAt(const QDateTime& openedAt);
    void setApplyingWallpaperID(std::optional<qint64> id);
    void setLastRequestedSource(ZarnKit::WallpaperSource source);
    // Tells of a change of the derived `isApplying` and `statusMessage`.
    void updateDerived();

    Dependencies dependencies_;
    std::unique_ptr<WallpaperActivity> activity_;
    std::unique_ptr<MacMenuAccount> account_;
    std::unique_ptr<WallpaperHistoryStore> history_;
    std::unique_ptr<ZarnKit::WallpaperApplyCoordinator> applyCoordinator_;
    std::unique_ptr<ZarnKit::WallpaperAutomationCoordinator> automation_;

    ZarnKit::WallpaperAutomationPreferences preferences_;
    ZarnKit::WallpaperAutomationRuntimeStatus runtime_;
    QList<ZarnKit::DisplayDescriptor> displays_;
    std::optional<ZarnKit::WallpaperSource> currentOperation_;
    std::optional<QString> lastError_;
    bool launchAtLoginEnabled_ = false;
    std::optional<QString> launchAtLoginError_;
    std::optional<QUuid> applyingHistoryEntryID_;
    QDateTime menuOpenedAt_;
    std::optional<qint64> applyingWallpaperID_;
    ZarnKit::WallpaperSource lastRequestedSource_ = ZarnKit::WallpaperSource::random;

    bool wasApplying_ = false;
    std::optional<QString> shownStatusMessage_;
};

}  // namespace Zarn
