// The tray menu as a QMenu under the offscreen platform, over the model of
// MenuModelFixture.h: its rows in each state a user meets, the two choices
// whose check follows the automation's report, the display choice of each
// kind of desktop, and the tray icon's count of menu openings.
#include "MenuModelFixture.h"
#include "PlatformUpdaterService.h"

#include "Zarn/Menu/MacMenuAccount.h"
#include "Zarn/Menu/MenuBarExtra.h"
#include "Zarn/Menu/WallpaperActivity.h"
#include "Zarn/Menu/WallpaperHistoryStore.h"
#include "Zarn/Menu/ZarnMenu.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "ZarnKit/Auth/AccountSession.h"
#include "ZarnKit/Mac/WallpaperAutomationCoordinator.h"

#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/GuardedTestMain.h"

#include "Platform/Bundle.h"
#include "Platform/Desktop/DesktopBackends.h"
#include "Platform/SoftwareUpdater.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace ZarnKit;
using Zarn::MacMenuBarModel;
using Zarn::ZarnMenu;

namespace {

// Someone signed in, for the account rows.
class SignedInSession final : public AccountSession {
public:
    // The default name holds an ampersand, which a menu would take as a shortcut mark unless the
    // row doubles it.
    explicit SignedInSession(QString name = QStringLiteral("Ann & Bob")) : name_(std::move(name)) {}
    bool isAuthenticated() const override { return true; }
    std::optional<QString> name() const override { return name_; }
    std::optional<QString> email() const override { return QStringLiteral("ann@example.com"); }
    std::optional<QString> phoneNumber() const override { return std::nullopt; }
    // Both tasks finish at once without touching the session, so isAuthenticated() stays true even
    // after a log-out.
    QCoro::Task<> logOut() override { co_return; }
    QCoro::Task<> refreshProfileSilently() override { co_return; }
    void handleOpenedUrl(const QUrl&) override {}

private:
    QString name_;
};

// One row per action: "---" for a separator, "title >" for a submenu,
// "* title" when checked, " (off)" when disabled.
QStringList rowsOf(const QMenu& menu)
{
    // Texts are taken as the action holds them, so a literal ampersand appears as "&&" in the
    // expected rows.
    QStringList rows;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            rows << QStringLiteral("---");
            continue;
        }
        QString row = action->text();
        // Marks are added independently. A plain "Schedule (off)" therefore tells that the
        // disabled row has no submenu attached, not merely that it cannot be opened.
        if (action->menu()) row += QStringLiteral(" >");
        if (action->isChecked()) row.prepend(QStringLiteral("* "));
        if (!action->isEnabled()) row += QStringLiteral(" (off)");
        rows << row;
    }
    return rows;
}

// Null when no row has the title, and also when the row is there without a submenu, as while the
// automation is off. A rebuild replaces the rows, so look the submenu up again after one instead
// of keeping the pointer.
QMenu* submenu(const QMenu& menu, const QString& title)
{
    for (const QAction* action : menu.actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

// The text must match in full, with ampersands doubled, and the first match wins. As with
// submenu(), the action lasts only until the next rebuild.
QAction* row(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// An updater that has started and lets a check begin; there is no update
// feed here to check against.
class ReadyUpdater final : public Platform::SoftwareUpdater {
public:
    void start() override {}
    bool canCheckForUpdates() const override { return true; }
    QDateTime lastUpdateCheckDate() const override { return {}; }
    // The menu only needs an updater that could check; refusing here means that no check ever
    // begins.
    CheckStart checkForUpdates() override { return CheckStart::refused; }
};

// With both update settings the service starts its updater; without them it stays unavailable.
std::unique_ptr<Zarn::AppUpdateService> updateService(bool configured)
{
    // Stays empty when not configured, and is still set below, so settings from an earlier service
    // do not linger in the main bundle, which the whole process shares.
    QVariantMap info;
    if (configured) {
        info.insert(QStringLiteral("ZarnUpdateFeedURL"), QStringLiteral("http://127.0.0.1:9/appcast.xml"));
        info.insert(QStringLiteral("ZarnUpdatePublicKey"), QStringLiteral("menu-test-key"));
    }
    // Has to come before the service is made, which is given this same bundle.
    Platform::Bundle::main().setInfoForTesting(info);
    return std::make_unique<Zarn::AppUpdateService>(
        Platform::Bundle::main(), [](Platform::UpdateUserDriverDelegate&) { return std::make_shared<ReadyUpdater>(); });
}

// Each value names a state that rows() brings about in its switch; a new one needs a branch there
// and a row in rows_data().
enum class Scenario { idle, applyingToday, applyingRandom, applyingByID, nextRun, waitingForScreen, lastFailure, signedIn, updatesUnavailable,
                      platformUpdater, platformUpdaterWithAMalformedKey };

}  // namespace

// Lets QtTest carry the type in a data column. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(ZarnKit::DisplayTarget)

class ZarnMenuTest : public QObject {
    Q_OBJECT

private:
    // Kept for the whole run, while the model over it is made anew for each case. Declared first,
    // so it is destroyed after the model and the update service.
    std::unique_ptr<ZarnTest::MenuModelFixture> fixture_;
    std::unique_ptr<MacMenuBarModel> model_;
    std::unique_ptr<Zarn::AppUpdateService> updates_;
    int settingsOpened_ = 0;

    std::unique_ptr<ZarnMenu> menu()
    {
        // The menu is tied to the model and update service of this moment, so a case that replaces
        // either has to build its menu again.
        return std::make_unique<ZarnMenu>(*model_, *updates_, [this] { ++settingsOpened_; });
    }

    static WallpaperAutomationPreferences storedPreferences()
    {
        // Decoded from the stored defaults rather than asked of the coordinator, so a choice that
        // was only kept in memory would not pass.
        return Platform::Json::decode<WallpaperAutomationPreferences>(
            Platform::UserDefaults::standard()
                ->object(QString::fromLatin1(WallpaperAutomationCoordinator::kPreferencesKey))
                .toByteArray());
    }

    // Opens the menu and moves down to the row titled `chosen`.
    static void openAndChooseByKeys(QMenu& subject, const QString& chosen)
    {
        subject.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&subject));
        // A menu just opened may have no active row yet, so that is tested before its text is
        // read.
        for (int presses = 0; !subject.activeAction() || subject.activeAction()->text() != chosen; ++presses) {
            // Keeps a missing title from looping for good. A failed check returns only from this
            // helper, so callers look at currentTestFailed() before they go on.
            QVERIFY2(presses < 30, "no such row");
            QTest::keyClick(&subject, Qt::Key_Down);
        }
    }

    void enableAutomation()
    {
        // The switch takes effect within the call, with no turn of the event loop. The Schedule
        // and Display rows have submenus only after this.
        model_->setAutomationEnabled(true);
        QVERIFY(model_->isAutomationActive());
    }

private slots:
    void initTestCase() { fixture_ = std::make_unique<ZarnTest::MenuModelFixture>(); }

    void init()
    {
        // The current session is global, so one left by a signed-in case has to go before the next
        // model is built.
        AccountSession::setCurrent(nullptr);
        // The fake desktop lets cases apply wallpapers without changing a real one.
        model_ = fixture_->model(std::make_shared<ZarnTest::FakeDesktopBackend>());
        updates_ = updateService(true);
        settingsOpened_ = 0;
    }

    void cleanup()
    {
        // Changes the model started end on their own; an indicator state that
        // a case set by hand is put back to rest.
        QVERIFY(QTest::qWaitFor([&] {
            // Runs the event loop for up to 20 seconds, so that a change still in progress can
            // finish before its model is destroyed.
            return !model_->currentOperation() && !model_->applyingWallpaperID() && !model_->applyingHistoryEntryID();
        }, 20000));
        model_->activity().update(WallpaperApplyActivity::idle());
        model_.reset();
    }

    void rows_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("rows");

        // The expected menus are put together from blocks in the order of the rows. Idle is top,
        // off, signedOut and bottom: 3 + 3 + 3 + 4 = 13 rows, separators included.
        const QStringList top{QStringLiteral("Set Today's Wallpaper"), QStringLiteral("Set a Random Wallpaper"), QStringLiteral("---")};
        const QStringList off{QStringLiteral("Enable automatic change"), QStringLiteral("Schedule (off)"), QStringLiteral("Display (off)")};
        const QStringList signedOut{QStringLiteral("---"), QStringLiteral("Sign In…"), QStringLiteral("---")};
        const QStringList bottom{QStringLiteral("Settings…"), QStringLiteral("Check for Updates…"), QStringLiteral("About"),
                                 QStringLiteral("Quit")};
        const QStringList disabledTop{QStringLiteral("Set Today's Wallpaper (off)"), QStringLiteral("Set a Random Wallpaper (off)"),
                                      QStringLiteral("---")};
        const QStringList on{QStringLiteral("Disable automatic change"), QStringLiteral("Schedule >")};

        QTest::newRow("idle") << Scenario::idle << top + off + signedOut + bottom;
        // Only the row whose source is being applied changes its text; the other is just disabled.
        // The rows below stay as they were.
        QTest::newRow("applying today")
            << Scenario::applyingToday
            << QStringList{QStringLiteral("Setting Wallpaper... (off)"), QStringLiteral("Set a Random Wallpaper (off)"), QStringLiteral("---")} +
                   off + signedOut + bottom;
        QTest::newRow("applying random")
            << Scenario::applyingRandom
            << QStringList{QStringLiteral("Set Today's Wallpaper (off)"), QStringLiteral("Setting Wallpaper... (off)"), QStringLiteral("---")} +
                   off + signedOut + bottom;
        // A wallpaper applied by its id comes from neither row, so both keep their titles and are
        // disabled.
        QTest::newRow("applying by id") << Scenario::applyingByID << disabledTop + off + signedOut + bottom;
        QTest::newRow("automation on, next run")
            << Scenario::nextRun
            << top + on +
                   QStringList{QStringLiteral("Next: ") +
                                   Zarn::WallpaperActivity::nextChangeText(
                                       Platform::Timestamp::fromDateTime(ZarnTest::kMenuLaunch.addSecs(6 * 3600)),
                                       Platform::Timestamp::fromDateTime(ZarnTest::kMenuLaunch)) +
                                   QStringLiteral(" (off)"),
                               QStringLiteral("Display >")} +
                   signedOut + bottom;
        QTest::newRow("automation on, waiting for the screen")
            << Scenario::waitingForScreen
            << top + on + QStringList{QStringLiteral("Next: When the screen wakes (off)"), QStringLiteral("Display >")} + signedOut + bottom;
        QTest::newRow("last failure")
            << Scenario::lastFailure
            << top + off +
                   QStringList{QStringLiteral("---"), QStringLiteral("No network && no cache (off)"), QStringLiteral("Try Again")} +
                   signedOut + bottom;
        QTest::newRow("signed in")
            << Scenario::signedIn
            << top + off +
                   QStringList{QStringLiteral("---"), QStringLiteral("Ann && Bob (off)"), QStringLiteral("Sign Out"), QStringLiteral("---")} +
                   bottom;
        QTest::newRow("updates unavailable")
            << Scenario::updatesUnavailable
            << top + off + signedOut + QStringList{QStringLiteral("Settings…"), QStringLiteral("About"), QStringLiteral("Quit")};
        // This platform's own updater, from the bundle's update settings.
        QTest::newRow("the platform's updater with a real key") << Scenario::platformUpdater << top + off + signedOut + bottom;
        QTest::newRow("the platform's updater with a malformed key")
            << Scenario::platformUpdaterWithAMalformedKey
            << top + off + signedOut + QStringList{QStringLiteral("Settings…"), QStringLiteral("About"), QStringLiteral("Quit")};
    }

    void rows()
    {
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, rows);

        // Built before the scenario is set up, so most cases also prove that an existing menu
        // follows the model. The update cases build it again, because they replace the service.
        auto subject = menu();
        switch (scenario) {
        case Scenario::idle: break;
        case Scenario::applyingToday: model_->activity().update(WallpaperApplyActivity::downloading(WallpaperSource::today)); break;
        case Scenario::applyingRandom: model_->activity().update(WallpaperApplyActivity::fetching(WallpaperSource::random)); break;
        // No source is given, only the wallpaper's id.
        case Scenario::applyingByID: model_->activity().update(WallpaperApplyActivity::fetching(std::nullopt, 1001)); break;
        case Scenario::nextRun: enableAutomation(); break;
        case Scenario::waitingForScreen:
            // The screen sleeps before the plan falls due. The clock then passes the 6 hours by
            // one second, and the coordinator, told to look again, waits for the screen instead of
            // making the change.
            fixture_->power().goToSleep();
            enableAutomation();
            fixture_->clock().advance(6 * 3600 + 1);
            model_->automation().reevaluateOverdueWork();
            QVERIFY(model_->runtime().isWaitingForScreen);
            break;
        case Scenario::lastFailure: model_->activity().update(WallpaperApplyActivity::failed(QStringLiteral("No network & no cache"))); break;
        case Scenario::signedIn:
            AccountSession::setCurrent(std::make_shared<SignedInSession>());
            // Replacing the session does not go through the model, so the account is told to read
            // it again.
            model_->account().refresh();
            break;
        case Scenario::updatesUnavailable: updates_ = updateService(false); subject = menu(); break;
        case Scenario::platformUpdater:
            updates_ = ZarnTest::platformUpdaterService(ZarnTest::UpdateSettingsCase::realKey);
            subject = menu();
            break;
        case Scenario::platformUpdaterWithAMalformedKey:
            updates_ = ZarnTest::platformUpdaterService(ZarnTest::UpdateSettingsCase::malformedKey);
            subject = menu();
            break;
        }
        // The menu follows on the next turn of the event loop.
        QTRY_COMPARE(rowsOf(*subject), rows);
    }

    // The name comes from the identity service: its directional controls
    // cannot turn the row around.
    void accountRowShowsTheNameWithoutDirectionalControls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("row");
        // The override character would make "gpj.exe" read as "exe.jpg". Both it and its closing
        // mark must go, with the letters left in their stored order.
        QTest::newRow("override") << "\u202Egpj.exe\u202C" << "gpj.exe (off)";
        // Covers an isolate that is never closed and a control character that has nothing to do
        // with direction.
        QTest::newRow("isolate and control") << "\u2067Ann\u0007" << "Ann (off)";
        // Letters of a right-to-left script are part of the name and stay; only the ampersand is
        // doubled.
        QTest::newRow("Hebrew") << "\u05D3\u05E0\u05D4 & Bob" << "\u05D3\u05E0\u05D4 && Bob (off)";
    }
    void accountRowShowsTheNameWithoutDirectionalControls()
    {
        QFETCH(QString, name);
        QFETCH(QString, row);
        auto subject = menu();
        AccountSession::setCurrent(std::make_shared<SignedInSession>(name));
        model_->account().refresh();
        // Looks for the one row among all of them, and prints the whole menu if it never appears.
        QTRY_VERIFY2(rowsOf(*subject).contains(row), qPrintable(rowsOf(*subject).join(u'|')));
    }

    // The check moves when the automation reports the new choice, not when
    // the row is chosen; choosing the current row still reaches the coordinator.
    void choicesFollowTheAutomation()
    {
        enableAutomation();
        auto subject = menu();
        QMenu* schedule = submenu(*subject, QStringLiteral("Schedule"));
        QVERIFY(schedule);
        QCOMPARE(rowsOf(*schedule), (QStringList{QStringLiteral("Every Hour"), QStringLiteral("Every 3 Hours"),
                                                 QStringLiteral("* Every 6 Hours"), QStringLiteral("Every 12 Hours"),
                                                 QStringLiteral("Daily")}));
        QAction* hourly = row(*schedule, QStringLiteral("Every Hour"));
        hourly->trigger();
        // Compared at once, without running the event loop: the preference below has already
        // changed while the check still stands on the old row.
        QCOMPARE(rowsOf(*schedule).at(2), QStringLiteral("* Every 6 Hours"));
        QCOMPARE(model_->preferences().interval, WallpaperRotationInterval::oneHour);
        // The submenu is looked up again on each try, since the rebuild that moves the check also
        // replaces the rows.
        QTRY_COMPARE(rowsOf(*submenu(*subject, QStringLiteral("Schedule"))).at(0), QStringLiteral("* Every Hour"));

        QMenu* display = submenu(*subject, QStringLiteral("Display"));
        // The row is found by its doubled ampersand, but the name that is stored must have the
        // single one.
        row(*display, QStringLiteral("View && Co"))->trigger();
        QVERIFY(model_->preferences().displayTarget.displayPayload());
        QCOMPARE(model_->preferences().displayTarget.displayPayload()->name, QStringLiteral("View & Co"));
        QTRY_COMPARE(rowsOf(*submenu(*subject, QStringLiteral("Display"))).last(), QStringLiteral("* View && Co"));
        const QList<QJsonObject> events = fixture_->events(QStringLiteral("mac_automation_display"), 1);
        QCOMPARE(ZarnTest::MenuModelFixture::param(events.value(0), "display"), QStringLiteral("specific"));
    }

    // The automatic-change row switches the automation itself: chosen, the
    // coordinator plans a change one interval ahead, stores the choice and
    // makes the change when it falls due; chosen again (its text turned), it
    // drops the plan.
    void theAutomaticChangeRowDrivesTheCoordinator()
    {
        auto subject = menu();
        QAction* enable = row(*subject, QStringLiteral("Enable automatic change"));
        QVERIFY(enable);
        enable->trigger();

        const WallpaperAutomationCoordinator& automation = model_->automation();
        QVERIFY(automation.preferences().isEnabled);
        // The fixture's clock moves only when told to, so the plan can be compared to the second:
        // now plus 21,600.
        const Platform::Timestamp planned = Platform::Timestamp::fromDateTime(fixture_->clock().now()).addingSeconds(6 * 3600);
        QCOMPARE(automation.runtime().nextRun, std::optional(planned));
        QVERIFY(storedPreferences().isEnabled);

        fixture_->clock().advance(6 * 3600 + 1);
        // Opening the menu is what makes the model notice here that the change is overdue.
        model_->handleMenuDidBeginTracking();
        // The change runs asynchronously, so its entry in the history is awaited. Exactly one is
        // expected, although the menu opened after the due time only once the plan had passed.
        QTRY_COMPARE_WITH_TIMEOUT(model_->history().entries().size(), 1, 20000);
        QCOMPARE(model_->history().entries().front().trigger(), WallpaperChangeTrigger::automatic);

        QTRY_VERIFY(row(*subject, QStringLiteral("Disable automatic change")));
        // Looked up afresh, because the action triggered above may be gone after the rebuild.
        row(*subject, QStringLiteral("Disable automatic change"))->trigger();
        QVERIFY(!automation.preferences().isEnabled);
        QCOMPARE(automation.runtime().nextRun, std::nullopt);
        QVERIFY(!storedPreferences().isEnabled);
        QTRY_VERIFY(row(*subject, QStringLiteral("Enable automatic change")));
    }

    void displayChoices_data()
    {
        QTest::addColumn<std::shared_ptr<Platform::DesktopBackend>>("desktop");
        QTest::addColumn<DisplayTarget>("stored");
        QTest::addColumn<QStringList>("rows");
        const std::shared_ptr<Platform::DesktopBackend> gnome = Platform::makeGnomeBackend();
        const std::shared_ptr<Platform::DesktopBackend> rootWindow = Platform::makeX11RootWindowBackend();
        // The identifier belongs to none of the fixture's displays, so this stands for a choice
        // whose display is no longer connected.
        const DisplayTarget studio = DisplayTarget::display(QStringLiteral("0FF1CE00-0000-5000-8000-000000000000"), QStringLiteral("Studio"));
        const QStringList onlyAll{QStringLiteral("* All Displays")};
        QTest::newRow("GNOME") << gnome << DisplayTarget::allDisplays() << onlyAll;
        // Choices kept from a desktop with a picture per display.
        QTest::newRow("GNOME, main display stored") << gnome << DisplayTarget::mainDisplay() << onlyAll;
        QTest::newRow("GNOME, a detached display stored") << gnome << studio << onlyAll;
        QTest::newRow("X11 root window")
            << rootWindow << DisplayTarget::allDisplays()
            << QStringList{QStringLiteral("* All Displays"), QStringLiteral("Main Display"), QStringLiteral("---"),
                           QStringLiteral("DP-1"), QStringLiteral("View && Co")};
        QTest::newRow("X11 root window, main display stored")
            << rootWindow << DisplayTarget::mainDisplay()
            << QStringList{QStringLiteral("All Displays"), QStringLiteral("* Main Display"), QStringLiteral("---"),
                           QStringLiteral("DP-1"), QStringLiteral("View && Co")};
    }

    // A desktop that keeps one picture for all displays offers no other
    // choice, and checks it whatever was stored; the stored choice stays for
    // a desktop that keeps one picture per display.
    void displayChoices()
    {
        QFETCH(std::shared_ptr<Platform::DesktopBackend>, desktop);
        QFETCH(DisplayTarget, stored);
        QFETCH(QStringList, rows);
        // Replaces the model from init(), and has to do so before the menu is built over it.
        model_ = fixture_->model(desktop);
        WallpaperAutomationPreferences preferences = model_->preferences();
        // While the automation is off the Display row has no submenu to inspect.
        preferences.isEnabled = true;
        preferences.displayTarget = stored;
        model_->automation().update(preferences);
        auto subject = menu();
        QMenu* display = submenu(*subject, QStringLiteral("Display"));
        QVERIFY(display);
        QCOMPARE(rowsOf(*display), rows);
        // Showing "All Displays" as checked must not write that choice back, neither to the
        // coordinator nor to the stored defaults.
        QCOMPARE(model_->preferences().displayTarget, stored);
        QCOMPARE(storedPreferences().displayTarget, stored);
    }

    // Where one picture covers all displays, choosing "All Displays" is the
    // user's choice, and is stored.
    void choosingAllDisplaysOverAKeptChoiceStoresIt()
    {
        model_ = fixture_->model(Platform::makeGnomeBackend());
        WallpaperAutomationPreferences preferences = model_->preferences();
        preferences.isEnabled = true;
        preferences.displayTarget = DisplayTarget::mainDisplay();
        model_->automation().update(preferences);
        auto subject = menu();
        // This row is already checked although the main display is stored, so triggering a checked
        // row has to count as a choice and not be skipped as no change.
        row(*submenu(*subject, QStringLiteral("Display")), QStringLiteral("All Displays"))->trigger();
        QCOMPARE(storedPreferences().displayTarget, DisplayTarget::allDisplays());
        QTRY_COMPARE(rowsOf(*submenu(*subject, QStringLiteral("Display"))), QStringList{QStringLiteral("* All Displays")});
    }

    // A change that ends while the menu is open rebuilds its rows; the row
    // chosen by keys stays chosen, also one disabled while the change ran,
    // and Return runs it.
    void theRowChosenByKeysSurvivesARebuild_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::newRow("a row enabled throughout") << QStringLiteral("Settings…");
        QTest::newRow("a row disabled while the change runs") << QStringLiteral("Set a Random Wallpaper");
    }

    void theRowChosenByKeysSurvivesARebuild()
    {
        QFETCH(QString, chosen);
        auto subject = menu();
        openAndChooseByKeys(*subject, chosen);
        if (QTest::currentTestFailed()) return;
        // Becomes null when the action is deleted, which is how the wait below knows that the rows
        // really were rebuilt.
        const QPointer<QAction> before = subject->activeAction();

        model_->applyWallpaper(WallpaperSource::today, ZarnAnalytics::MacApplyOrigin::menu);
        // While the change runs the row reads "Setting Wallpaper...", so row() gives null and the
        // lookup is tested before isEnabled() is asked.
        QTRY_VERIFY_WITH_TIMEOUT(!before && !model_->isApplying() && row(*subject, QStringLiteral("Set Today's Wallpaper")) &&
                                     row(*subject, QStringLiteral("Set Today's Wallpaper"))->isEnabled(),
                                 20000);
        QVERIFY(subject->isVisible());
        QTRY_VERIFY(subject->activeAction());
        QCOMPARE(subject->activeAction()->text(), chosen);
        // Made only after the first change has ended, so its first signal belongs to the change
        // that Return starts.
        QSignalSpy applying(model_.get(), &MacMenuBarModel::isApplyingChanged);
        QTest::keyClick(subject.get(), Qt::Key_Return);
        if (chosen == QStringLiteral("Settings…")) QTRY_COMPARE(settingsOpened_, 1);
        else QTRY_VERIFY(!applying.isEmpty() && applying.front().front().toBool());
        QTRY_VERIFY(!subject->isVisible());
        // The random wallpaper's change must end here, within the case; for "Settings…" this holds
        // at once.
        QTRY_VERIFY_WITH_TIMEOUT(!model_->isApplying(), 20000);
    }

    // A submenu's row chosen by keys stays chosen without its submenu opening
    // and taking the keys.
    void aChosenSubmenuRowStaysClosedAcrossARebuild()
    {
        enableAutomation();
        auto subject = menu();
        const QString chosen = QStringLiteral("Schedule");
        openAndChooseByKeys(*subject, chosen);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!submenu(*subject, chosen)->isVisible());

        // Called directly, with no change running, so nothing but the rebuild can affect the
        // chosen row.
        subject->rebuild();
        QCoreApplication::processEvents();
        QVERIFY(subject->activeAction());
        QCOMPARE(subject->activeAction()->text(), chosen);
        QVERIFY(!submenu(*subject, chosen)->isVisible());
        // An opened submenu would be the active popup and receive the keys, so the next Down would
        // move inside it instead of past "Schedule".
        QCOMPARE(QApplication::activePopupWidget(), subject.get());
        QTest::keyClick(subject.get(), Qt::Key_Down);
        QVERIFY(subject->activeAction());
        QVERIFY(subject->activeAction()->text() != chosen);
        subject->hide();
    }

    // Whether the host tells of the opening, the click does, or both: one opening.
    void trayCountsEachOpeningOnce()
    {
        Zarn::MenuBarExtra extra(*model_, *updates_, [] {});
        QCOMPARE(extra.trayIcon().toolTip(), QStringLiteral("Zarn"));
        QSignalSpy openings(model_.get(), &MacMenuBarModel::menuOpenedAtChanged);

        // Each opening gets a time of its own, so the model's opening time changes and the signal
        // can be counted.
        fixture_->clock().advance(60);
        // Stands for a host that reports the opening itself, without any click on the icon.
        emit extra.menu().aboutToShow();
        emit extra.menu().aboutToHide();
        QCOMPARE(openings.count(), 1);

        fixture_->clock().advance(60);
        // The click opens the menu, which announces itself as well; the count may still rise by
        // one only, from 1 to 2.
        emit extra.trayIcon().activated(QSystemTrayIcon::Trigger);
        QVERIFY(extra.menu().isVisible());
        QCOMPARE(openings.count(), 2);
        QCOMPARE(model_->menuOpenedAt(), fixture_->clock().now());
        extra.menu().hide();

        model_->activity().update(WallpaperApplyActivity::fetching(WallpaperSource::today));
        QCOMPARE(extra.trayIcon().toolTip(), QStringLiteral("Setting Wallpaper..."));
    }

    // The tray's rows are built after its icon shows, on the event loop's
    // first pass, or by an opening that comes before it.
    void trayRowsComeOnTheFirstPassOrTheOpening()
    {
        // An ordinary menu over the same model and update service gives the rows that the tray has
        // to match in each order of events.
        const QStringList rows = rowsOf(*menu());
        QVERIFY(!rows.isEmpty());
        {
            Zarn::MenuBarExtra extra(*model_, *updates_, [] {});
            emit extra.menu().aboutToShow();
            QCOMPARE(rowsOf(extra.menu()), rows);
            emit extra.menu().aboutToHide();
            // The first pass comes after the opening has already built the rows, and must not add
            // them a second time.
            QCoreApplication::processEvents();
            QCOMPARE(rowsOf(extra.menu()), rows);
        }
        // The earlier tray is gone by the end of its block. This one is never opened, so its rows
        // can come only from the event loop's pass.
        Zarn::MenuBarExtra extra(*model_, *updates_, [] {});
        QCoreApplication::processEvents();
        QCOMPARE(rowsOf(extra.menu()), rows);
    }
};

int main(int argc, char** argv)
{
    // Set before the application object, which picks its platform plugin as it is constructed; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keeps times shown in the rows independent of the time zone of the machine that runs the
    // test.
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    ZarnTest::Guarded<ZarnMenuTest> test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ZarnMenu.moc"
