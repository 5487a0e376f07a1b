// The settings sidebar over a real tray model (the local catalogue server, a
// recording desktop) under the offscreen platform: the random-wallpaper row
// during random and today's changes, the apply error line, the launch-at-login
// switch and its error line, the automatic-change detail, the account row and
// the favourites row.
#include "MenuModelFixture.h"

#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Settings/SettingsIcon.h"
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Settings/SettingsSidebar.h"
#include "Zarn/Settings/SettingsViewModel.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/Auth/AuthNotifications.h"

#include "Platform/NotificationCenter.h"

#include "tests/support/FakeDesktopBackend.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

using Zarn::MacMenuBarModel;
using ZarnKit::WallpaperSource;
using Origin = ZarnKit::ZarnAnalytics::MacApplyOrigin;

class SettingsSidebarTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::MenuModelFixture> fixture_;
    std::unique_ptr<MacMenuBarModel> menuModel_;
    bool signedIn_ = false;
    bool reduceMotion_ = false;
    Zarn::NavigationState navigation_;
    Zarn::MacSettingsRouter router_;
    std::unique_ptr<Zarn::SettingsViewModel> model_;
    std::unique_ptr<Zarn::SettingsSidebar> sidebar_;

    template <typename T = QWidget>
    T* part(const char* name) const
    {
        return sidebar_->findChild<T*>(QString::fromLatin1(name));
    }
    QString randomTitle() const
    {
        return qobject_cast<QLabel*>(part<Zarn::SettingsRow>("settings.random")->content()->title())->text();
    }
    bool changeEnded() const { return QTest::qWaitFor([&] { return !menuModel_->isApplying(); }, 20000); }

private slots:
    void initTestCase() { fixture_ = std::make_unique<ZarnTest::MenuModelFixture>(); }

    void init()
    {
        menuModel_ = fixture_->model(std::make_shared<ZarnTest::FakeDesktopBackend>());
        model_ = std::make_unique<Zarn::SettingsViewModel>(Zarn::SettingsViewModel::Dependencies{
            .navigationState = &navigation_,
            .router = &router_,
            .stateSources = {.isAuthenticated = [this] { return signedIn_; },
                             .measureDiskCache = []() -> QCoro::Task<qint64> { co_return 0; },
                             .clearDiskCache = []() -> QCoro::Task<> { co_return; }},
        });
        sidebar_ = std::make_unique<Zarn::SettingsSidebar>(
            *model_, *menuModel_,
            Zarn::SettingsSidebar::Environment{
                .actions = {.linkOpener = {}, .review = {}, .openRandomWallpaper = {}},
                .maskedDisplayName = [] { return QStringLiteral("a***e@example.test"); },
                .reduceMotion = [this] { return reduceMotion_; },
            });
        sidebar_->show();
    }

    void cleanup()
    {
        QVERIFY(changeEnded());
        sidebar_.reset();
        model_.reset();
        menuModel_.reset();
        fixture_->server().clearFaults();
    }

    // A random change: "Setting Wallpaper...", disabled, the dice pulsing
    // unless the desktop asks for no motion. Today's change only disables it.
    void theRandomRowFollowsTheRunningChange_data()
    {
        QTest::addColumn<WallpaperSource>("source");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("pulses");
        QTest::newRow("random") << WallpaperSource::random << false << "Setting Wallpaper..." << true;
        QTest::newRow("random, no motion") << WallpaperSource::random << true << "Setting Wallpaper..." << false;
        QTest::newRow("today") << WallpaperSource::today << false << "Get a Random Wallpaper" << false;
    }

    void theRandomRowFollowsTheRunningChange()
    {
        QFETCH(WallpaperSource, source);
        QFETCH(bool, reduceMotion);
        QFETCH(QString, title);
        QFETCH(bool, pulses);
        reduceMotion_ = reduceMotion;
        fixture_->server().setFault(source == WallpaperSource::random ? QStringLiteral("/v3/wallpapers/random")
                                                                      : QStringLiteral("/v3/wallpapers/today"),
                                    ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(800)));
        QCOMPARE(randomTitle(), QStringLiteral("Get a Random Wallpaper"));
        auto running = menuModel_->applyWallpaper(source, Origin::menu);
        QVERIFY(menuModel_->isApplying());
        QVERIFY(!part("settings.random")->isEnabled());
        QCOMPARE(randomTitle(), title);
        QCOMPARE(sidebar_->isDicePulsing(), pulses);
        QVERIFY(changeEnded());
        QVERIFY(part("settings.random")->isEnabled());
        QCOMPARE(randomTitle(), QStringLiteral("Get a Random Wallpaper"));
        QVERIFY(!sidebar_->isDicePulsing());
    }

    // The error line shows a failed change's message while no change runs,
    // and goes with the next success.
    void theApplyErrorLine()
    {
        auto* line = part<QLabel>("settings.applyError");
        QVERIFY(line->isHidden());
        fixture_->server().setFault(QStringLiteral("/v3/wallpapers/random"), ZarnTesting::CatalogueFault::withStatus(500));
        auto failing = menuModel_->applyWallpaper(WallpaperSource::random, Origin::menu);
        QVERIFY(changeEnded());
        QVERIFY(menuModel_->lastError());
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), *menuModel_->lastError());
        fixture_->server().clearFaults();
        fixture_->server().setFault(QStringLiteral("/v3/wallpapers/random"),
                                    ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(500)));
        auto succeeding = menuModel_->applyWallpaper(WallpaperSource::random, Origin::menu);
        QVERIFY(line->isHidden());
        QVERIFY(changeEnded());
        QVERIFY(line->isHidden());
    }

    // The switch writes the login item; refused, it shows the real state and
    // the error line, which the next success removes.
    void theLaunchSwitch()
    {
        auto* toggle = part<QCheckBox>("settings.launchAtLogin");
        auto* line = part<QLabel>("settings.launchAtLoginError");
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(toggle->isChecked());
        QVERIFY(QDir(folder).exists());
        toggle->click();
        QVERIFY(!toggle->isChecked());

        // A file where the folder should be: the item cannot be written.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        toggle->click();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), menuModel_->launchAtLoginError().value_or(QString()));
        QVERIFY(QFile::remove(folder));
        toggle->click();
        QVERIFY(toggle->isChecked());
        QVERIFY(line->isHidden());
    }

    void theAutomaticChangeDetailFollowsTheSwitch()
    {
        auto* row = part<Zarn::SettingsRow>("settings.automation");
        auto* detail = qobject_cast<Zarn::SettingsRowDetail*>(row->content()->detail());
        QCOMPARE(detail->text(), menuModel_->isAutomationActive() ? QStringLiteral("On") : QStringLiteral("Off"));
        QVERIFY(detail->chevron());
        menuModel_->setAutomationEnabled(!menuModel_->isAutomationActive());
        QCOMPARE(detail->text(), menuModel_->isAutomationActive() ? QStringLiteral("On") : QStringLiteral("Off"));
        menuModel_->setAutomationEnabled(!menuModel_->isAutomationActive());
        QCOMPARE(detail->text(), menuModel_->isAutomationActive() ? QStringLiteral("On") : QStringLiteral("Off"));
    }

    // Signed out the account row opens the sheet and shows no name; signed in
    // it shows the masked name and opens the account pane.
    void theAccountRow()
    {
        auto* name = part<QLabel>("settings.accountName");
        model_->state().refresh();
        QVERIFY(name->isHidden());
        QTest::mouseClick(part("settings.account"), Qt::LeftButton);
        QVERIFY(model_->showAccountLogin());
        QCOMPARE(model_->selectedPane(), std::nullopt);
        model_->setShowAccountLogin(false);

        signedIn_ = true;
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
        QTRY_VERIFY(!name->isHidden());
        QCOMPARE(name->text(), QStringLiteral("a***e@example.test"));
        QTest::mouseClick(part("settings.account"), Qt::LeftButton);
        QCOMPARE(model_->selectedPane(), Zarn::SettingsPane::account);
        QVERIFY(!model_->showAccountLogin());
        signedIn_ = false;
    }

    // Right under the account row, signed in or not, with the favourites'
    // heart; a click shows the favourites pane over an emptied stack and
    // opens no sheet.
    void theFavoritesRow_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }

    void theFavoritesRow()
    {
        QFETCH(bool, signedIn);
        signedIn_ = signedIn;
        model_->state().refresh();
        auto* row = part<Zarn::SettingsRow>("settings.favorites");
        QVERIFY(row);
        QVERIFY(row->isVisible());
        QCOMPARE(qobject_cast<QLabel*>(row->content()->title())->text(), QStringLiteral("Favorites"));
        auto* icon = row->content()->iconFrame()->findChild<Zarn::SettingsIcon*>();
        QVERIFY(icon);
        QCOMPARE(icon->systemSymbol(), QStringLiteral("heart"));
        QVERIFY(qobject_cast<Zarn::SettingsRowDetail*>(row->content()->detail())->chevron());
        QWidget* account = part("settings.account");
        QCOMPARE(row->parentWidget(), account->parentWidget());
        QVERIFY(row->y() > account->y());

        navigation_.navigate(Zarn::NavigationDestination::about());
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(model_->selectedPane(), Zarn::SettingsPane::favorites);
        QVERIFY(navigation_.path().isEmpty());
        QCOMPARE(model_->preferredCompactColumn(), Zarn::SettingsViewModel::Column::detail);
        QVERIFY(!model_->showAccountLogin());
        signedIn_ = false;
    }
};

QTEST_MAIN(SettingsSidebarTest)
#include "tst_SettingsSidebar.moc"
