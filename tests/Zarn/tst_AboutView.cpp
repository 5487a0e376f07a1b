// The About and Appearance panes under the offscreen platform: the version
// line, "What's New" pushing the release notes, and the update row following
// an update service over an updater the test drives; the analytics event
// reaches the local catalogue server's collector.
#include "FakeActivation.h"
#include "FakeSoftwareUpdater.h"
#include "PlatformUpdaterService.h"
#include "ReleaseNotesFixture.h"

#include "Zarn/Navigation/CustomNavigationStack.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Releases/ReleaseNotesView.h"
#include "Zarn/Settings/AboutView.h"
#include "Zarn/Settings/AppearanceSettingsView.h"
#include "Zarn/Settings/MacAppearanceLanguageSection.h"
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Shell/AppUpdateService.h"

#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"
#include "Platform/AnalyticsService.h"
#include "Platform/Bundle.h"
#include "Platform/UserDefaults.h"
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Mac/MacLanguagePreference.h"
#include "tests/support/AnalyticsResource.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QComboBox>
#include <QMessageBox>
#include <QJsonObject>
#include <QLabel>
#include <QtTest>

using Zarn::AboutView;
using Zarn::AppUpdateService;
using Zarn::NavigationDestination;
using Zarn::NavigationState;

// Drives the About and Appearance panes as widgets and checks what they show and what they set
// off. Most tests build an update service first and then a view that refers to it, so the service
// is declared ahead of the view and outlives it. Whether the service is available follows from the
// bundle's information at the moment it is made, so that information is set just before. Analytics
// events take the real path: queued by the analytics service, sent to the local server, and read
// back from it by polling.
class AboutViewTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    ZarnTesting::CatalogueServer server_{QByteArray("about-view-test-secret-0123456789")};
    // The service's factory hands out this same object, so a test can set its state, emit its
    // signals and count its checks from outside. init() replaces it before each test and each data
    // row, so counts start at zero.
    std::shared_ptr<ZarnTest::FakeSoftwareUpdater> updater_;

    // A service over the test's updater when `configured`, else one without
    // update settings.
    std::unique_ptr<AppUpdateService> service(bool configured)
    {
        // The bundle's information is shared by the whole program and stays until it is set again,
        // so a complete map is written each time. Clearing comes before the version entries are
        // added: the unconfigured case loses the update settings but still has version 2.3.0 and
        // build 120.
        QVariantMap info = ZarnTest::updateConfiguration();
        if (!configured) info.clear();
        info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.0"));
        info.insert(QStringLiteral("CFBundleVersion"), QStringLiteral("120"));
        info.insert(QStringLiteral("CFBundleName"), QStringLiteral("Zarn"));
        Platform::Bundle::main().setInfoForTesting(info);
        return std::make_unique<AppUpdateService>(Platform::Bundle::main(),
                                                  [this](Platform::UpdateUserDriverDelegate&) { return updater_; });
    }

    // Waits up to 20 seconds for `count` check events and returns what it has by then, so callers
    // must compare the size themselves. The list is rebuilt on each poll; otherwise an event seen
    // by two polls would count twice.
    QList<QJsonObject> checkEvents(qsizetype count)
    {
        QList<QJsonObject> found;
        (void)QTest::qWaitFor([&] {
            found.clear();
            for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(server_))
                if (event.value(QStringLiteral("name")).toString() == QStringLiteral("mac_check_updates")) found << event;
            return found.size() >= count;
        }, 20000);
        return found;
    }

    // Sends a real press and release, so a disabled row ignores it as it would a user's. The point
    // is a third across and half way down: on a row of 600 by 40 it is (200, 20).
    static void click(QWidget* row) { QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 3, row->height() / 2)); }

private slots:
    void initTestCase()
    {
        ZarnTest::setUpApplication();
        Zarn::ApplicationActivation::setCurrent(std::make_shared<FakeActivation>());
        // The server must be running before the analytics resource is written, because the
        // resource holds the server's URL, and the resource must be there before analytics is set
        // up. If this function fails, Qt Test runs none of the tests.
        server_.start();
        QVERIFY(ZarnTest::installAnalyticsResource(
            environment_.root() + QStringLiteral("/resources"),
            server_.serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)));
        ZarnKit::ZarnAnalytics::setup();
    }

    void init() { updater_ = std::make_shared<ZarnTest::FakeSoftwareUpdater>(); }

    void showsTheLogoAndTheFullVersion()
    {
        const auto updates = service(false);
        AboutView about({}, *updates);
        QCOMPARE(about.versionLabel()->text(), QStringLiteral("2.3.0 (120)"));
        // Plain text keeps a version string from being read as markup.
        QCOMPARE(about.versionLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    }

    void withoutUpdateServiceOnlyWhatsNew()
    {
        const auto updates = service(false);
        QVERIFY(!updates->isAvailable());
        AboutView about({}, *updates);
        // A child counts as visible only while its window is shown. Without this, the check that
        // the update row is hidden would pass whatever the view did.
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(about.whatsNewRow()->isVisible());
        QVERIFY(!about.checkForUpdatesRow()->isVisible());
    }

    void updateRowFollowsTheService()
    {
        // Set before the service is made, so that the row starts out disabled.
        updater_->canCheck = false;
        const auto updates = service(true);
        AboutView about({}, *updates);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY(about.checkForUpdatesRow()->isVisible());
        QVERIFY(!about.checkForUpdatesRow()->isEnabled());
        click(about.checkForUpdatesRow());
        QCOMPARE(updater_->checks, 0);

        // The test plays the updater's part here. The row is waited for, since the change may
        // reach it through the event loop.
        emit updater_->canCheckForUpdatesChanged(true, {});
        QTRY_VERIFY(about.checkForUpdatesRow()->isEnabled());
        emit updater_->canCheckForUpdatesChanged(false, {});
        QTRY_VERIFY(!about.checkForUpdatesRow()->isEnabled());
        // Being unable to check disables the row but doesn't hide it; hiding is for a service that
        // is not available.
        QVERIFY(about.checkForUpdatesRow()->isVisible());
    }

    // This platform's own updater, from the bundle's update settings: the
    // row shows only when it has started.
    void updateRowWithThePlatformsUpdater_data()
    {
        QTest::addColumn<ZarnTest::UpdateSettingsCase>("settings");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a real key") << ZarnTest::UpdateSettingsCase::realKey << true;
        // Both settings are present in this row, which tells a failed start apart from missing
        // settings.
        QTest::newRow("a malformed key") << ZarnTest::UpdateSettingsCase::malformedKey << false;
        QTest::newRow("not configured") << ZarnTest::UpdateSettingsCase::none << false;
    }
    void updateRowWithThePlatformsUpdater()
    {
        QFETCH(ZarnTest::UpdateSettingsCase, settings);
        QFETCH(bool, shown);
        const auto updates = ZarnTest::platformUpdaterService(
            settings, {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.0")},
                       {QStringLiteral("CFBundleVersion"), QStringLiteral("120")}});
        QCOMPARE(updates->isAvailable(), shown);
        AboutView about({}, *updates);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.checkForUpdatesRow()->isVisible(), shown);
        if (shown) QVERIFY(about.checkForUpdatesRow()->isEnabled());
    }

    void checkingSendsTheEventFirstOncePerActivation()
    {
        const auto updates = service(true);
        (void)QTest::qWaitFor([] { return Platform::AnalyticsService::shared().queuedEventCount() == 0; }, 20000);
        // Done after the queue has drained: an event still waiting from an earlier test would
        // arrive after the clearing and be counted here.
        server_.clearRequests();
        QList<std::size_t> queuedAtCheck;
        // Runs inside the updater's check and notes how many events are queued at that moment. A
        // length of 1 shows that the event was queued before the check began; 0 would mean the
        // check came first.
        updater_->onCheck = [&] { queuedAtCheck << Platform::AnalyticsService::shared().queuedEventCount(); };
        AboutView about({}, *updates);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        click(about.checkForUpdatesRow());
        QCOMPARE(updater_->checks, 1);
        // The event was on its way when the check started.
        QCOMPARE(queuedAtCheck, QList<std::size_t>{1});
        click(about.checkForUpdatesRow());
        QCOMPARE(updater_->checks, 2);
        const QList<QJsonObject> events = checkEvents(2);
        QCOMPARE(events.size(), 2);
        for (const QJsonObject& event : events)
            QCOMPARE(event.value(QStringLiteral("params")).toObject().value(QStringLiteral("from")).toString(),
                     QStringLiteral("about"));
    }

    void whatsNewPushesTheReleaseNotesAndComesBack()
    {
        const auto updates = service(true);
        NavigationState state;
        // The stack's factory below captures this and `state` by reference, so both are declared
        // before the stack and outlive it.
        QPointer<AboutView> about;
        Zarn::CustomNavigationStack stack(state, [&](const Zarn::ScreenContext& context, QWidget* parent) {
            about = new AboutView(context, *updates, parent);
            return about.data();
        });
        stack.resize(640, 560);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        click(about->whatsNewRow());
        QCOMPARE(state.path(), NavigationState::Path{NavigationDestination::releaseNotes()});
        QVERIFY(qobject_cast<Zarn::ReleaseNotesView*>(stack.pages()->currentWidget()));

        // Emptying the path is what going back amounts to; the stack follows the state without a
        // click.
        state.setPath({});
        QCOMPARE(stack.pages()->currentWidget(), about.data());
        QVERIFY(about->whatsNewRow()->isVisible());
        QVERIFY(about->checkForUpdatesRow()->isVisible());
    }

    void appearanceHoldsTheLanguageSection()
    {
        // A suite of its own keeps the language preference out of the standard defaults that other
        // code reads.
        Platform::UserDefaults* defaults = Platform::UserDefaults::suite(QStringLiteral("appearance-pane"));
        QVERIFY(defaults);
        ZarnKit::MacLanguagePreference preference(*defaults, {QStringLiteral("en"), QStringLiteral("de")});
        Zarn::AppearanceSettingsView appearance({}, preference);
        QCOMPARE(appearance.windowTitle(), QStringLiteral("Appearance"));
        QVERIFY(appearance.languageSection());
        QCOMPARE(appearance.findChildren<Zarn::MacAppearanceLanguageSection*>().size(), 1);
        // German is listed under its own name, not its code; findText() gives -1 when there is no
        // such entry.
        QVERIFY(appearance.languageSection()->languagePicker()->findText(QStringLiteral("Deutsch")) >= 0);
    }
};

ZARN_TEST_MAIN(AboutViewTest)
#include "tst_AboutView.moc"
