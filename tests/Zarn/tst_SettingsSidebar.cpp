// The settings sidebar over a real tray model (the local catalogue server, a
// recording desktop) under the offscreen platform: the random-wallpaper row
// during random and today's changes, the apply error line, the launch-at-login
// switch and its error line, the automatic-change detail, the account row and
// the favourites row.
#include "MenuModelFixture.h"

#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Settings/ElidedLabel.h"
#include "Zarn/Settings/SettingsIcon.h"
#include "Zarn/Settings/SettingsRow.h"
#include "Zarn/Settings/SettingsSidebar.h"
#include "Zarn/Settings/SettingsSwitch.h"
#include "Zarn/Settings/SettingsViewModel.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnUI/Style/SystemColor.h"

#include "Platform/NotificationCenter.h"

#include "tests/support/FakeDesktopBackend.h"
#include "tests/support/GuardedTestMain.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QtTest>

#include <cmath>

using Zarn::MacMenuBarModel;
using ZarnKit::WallpaperSource;
using Origin = ZarnKit::ZarnAnalytics::MacApplyOrigin;

// The fixture lives for the whole run, while init() builds the models and the sidebar again for
// every test and data row. The sidebar and its model ask for `signedIn_`, `reduceMotion_` and
// `maskedName_` through callbacks, so a test can change them after construction. init() does not
// reset these three: tests that sign in sign out again at their end, and theAccountRow counts on
// the first masked name, so it has to stay ahead of aLongDetailNeverWidensTheRows, as Qt Test runs
// slots in the order of declaration.
class SettingsSidebarTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::MenuModelFixture> fixture_;
    // Declared before the sidebar, which is built over references to this model and to `model_`;
    // reverse destruction then takes the sidebar first.
    std::unique_ptr<MacMenuBarModel> menuModel_;
    bool signedIn_ = false;
    bool reduceMotion_ = false;
    QString maskedName_ = QStringLiteral("a***e@example.test");
    // The navigation state and the router are kept from test to test, so a page left on the stack
    // would still be there for the next one.
    Zarn::NavigationState navigation_;
    Zarn::MacSettingsRouter router_;
    std::unique_ptr<Zarn::SettingsViewModel> model_;
    std::unique_ptr<Zarn::SettingsSidebar> sidebar_;

    // Looks a part up by object name at any depth. The result is null when the name is missing or
    // the part is not a T, so the type asked for is checked as well.
    template <typename T = QWidget>
    T* part(const char* name) const
    {
        return sidebar_->findChild<T*>(QString::fromLatin1(name));
    }
    QString randomTitle() const
    {
        return qobject_cast<QLabel*>(part<Zarn::SettingsRow>("settings.random")->content()->title())->text();
    }
    // `colour` drawn over `below`.
    static QColor over(const QColor& colour, const QColor& below)
    {
        // Plain source-over blending for each channel: white at alpha 0.25 over black gives 0.25.
        // The result is opaque, as contrast() requires, provided that `below` is.
        const qreal a = colour.alphaF();
        return QColor::fromRgbF(colour.redF() * a + below.redF() * (1 - a), colour.greenF() * a + below.greenF() * (1 - a),
                                colour.blueF() * a + below.blueF() * (1 - a));
    }
    // The contrast ratio of two opaque colours (WCAG).
    static double contrast(const QColor& first, const QColor& second)
    {
        const auto luminance = [](const QColor& c) {
            // Undoes the sRGB curve, linear near black and a power above it, because luminance is
            // a weighted sum of linear light.
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double a = luminance(first), b = luminance(second);
        // The lighter colour goes on top, so the order of the arguments does not matter. Equal
        // colours give 1, white and black 1.05 / 0.05 = 21.
        return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    }
    // Turns the event loop while it waits, which the running change needs to get on; false when 20
    // seconds were not enough.
    bool changeEnded() const { return QTest::qWaitFor([&] { return !menuModel_->isApplying(); }, 20000); }

private slots:
    // Made once, so a fault set on its server lasts until someone clears it; cleanup() does so
    // after every test.
    void initTestCase() { fixture_ = std::make_unique<ZarnTest::MenuModelFixture>(); }

    // Builds from the bottom up: the sidebar takes references to both models, so they come first.
    // The cache measurement answers zero at once, which is the size that
    // aLongDetailNeverWidensTheRows waits for.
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
        // The link opener, the review and the random-wallpaper action stay empty, so no test here
        // may click a row that uses them; random changes are started on the menu model instead.
        sidebar_ = std::make_unique<Zarn::SettingsSidebar>(
            *model_, *menuModel_,
            Zarn::SettingsSidebar::Environment{
                .actions = {.linkOpener = {}, .review = {}, .openRandomWallpaper = {}},
                .maskedDisplayName = [this] { return maskedName_; },
                .reduceMotion = [this] { return reduceMotion_; },
            });
        sidebar_->show();
    }

    void cleanup()
    {
        // A change still in flight works on the menu model and the server, so it has to end before
        // either is touched.
        QVERIFY(changeEnded());
        // Taken down in the reverse order of init(), so that the sidebar never outlives a model it
        // refers to.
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

    // The delayed answer holds the change open long enough to look at the row while it runs, then
    // the row is checked again once the change has ended.
    void theRandomRowFollowsTheRunningChange()
    {
        QFETCH(WallpaperSource, source);
        QFETCH(bool, reduceMotion);
        QFETCH(QString, title);
        QFETCH(bool, pulses);
        reduceMotion_ = reduceMotion;
        // The fault goes on the route of the source under test; on the other route it would delay
        // nothing.
        fixture_->server().setFault(source == WallpaperSource::random ? QStringLiteral("/v3/wallpapers/random")
                                                                      : QStringLiteral("/v3/wallpapers/today"),
                                    ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(800)));
        QCOMPARE(randomTitle(), QStringLiteral("Get a Random Wallpaper"));
        auto running = menuModel_->applyWallpaper(source, Origin::menu);
        // No event loop has turned since the call, so the change must count as running from the
        // moment it is started, and the row must have followed at once.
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
        // isHidden() asks about the line itself, whereas isVisible() would also depend on the
        // window around it.
        QVERIFY(line->isHidden());
        fixture_->server().setFault(QStringLiteral("/v3/wallpapers/random"), ZarnTesting::CatalogueFault::withStatus(500));
        auto failing = menuModel_->applyWallpaper(WallpaperSource::random, Origin::menu);
        QVERIFY(changeEnded());
        // The error is optional; it is checked here because the text comparison below dereferences
        // it.
        QVERIFY(menuModel_->lastError());
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), *menuModel_->lastError());
        // Takes the failing answer away first, so that the second change can succeed.
        fixture_->server().clearFaults();
        // The delay separates two reasons for a hidden line: right after the start it is hidden
        // because a change runs, and after the end because the error itself is gone.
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
        auto* toggle = part<QAbstractButton>("settings.launchAtLogin");
        auto* line = part<QLabel>("settings.launchAtLoginError");
        // XDG_CONFIG_HOME has to point to a folder that belongs to the test, because the
        // `autostart` folder below it is removed with all it holds.
        const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
        QVERIFY(!toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QVERIFY(QDir(folder).exists());
        // Off again by keyboard, so both ways of working the switch are covered.
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!toggle->isChecked());

        // A file where the folder should be: the item cannot be written.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The click asks for "on", the write fails, and the switch has to fall back to "off", the
        // state that is really stored.
        toggle->click();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), menuModel_->launchAtLoginError().value_or(QString()));
        // With the blocker gone the folder can be made again, so the same click now succeeds and
        // must also take the error line away.
        QVERIFY(QFile::remove(folder));
        toggle->click();
        QVERIFY(toggle->isChecked());
        QVERIFY(line->isHidden());
    }

    // The switch's row lines up with the rows around it: its icon and title
    // where theirs are, the switch at their trailing edge; on the dark
    // window its track stands out (3:1 at least) whether on or off.
    void theLaunchSwitchLinesUpWithTheRows()
    {
        // Wide and tall enough to lay the rows out, and dark, since the contrast check at the end
        // is about the dark window.
        sidebar_->setPalette(ZarnUI::darkPalette());
        sidebar_->resize(340, 700);
        auto* toggle = part<Zarn::SettingsSwitch>("settings.launchAtLogin");
        QVERIFY(toggle);
        auto* row = part<Zarn::SettingsRowContent>("settings.launchAtLoginRow");
        auto* neighbour = part<Zarn::SettingsRow>("settings.automation");
        QTRY_VERIFY(toggle->isVisible() && toggle->width() > 0);
        // The parts have different parents, so their edges are compared in the sidebar's
        // coordinates.
        const auto leftOf = [this](QWidget* widget) { return widget->mapTo(sidebar_.get(), QPoint(0, 0)).x(); };
        // Uses the width and not the last pixel, so it gives the first x past the widget: one at
        // 10 that is 30 wide ends at 40.
        const auto rightOf = [this](QWidget* widget) {
            return widget->mapTo(sidebar_.get(), QPoint(widget->width(), 0)).x();
        };
        // Waited for, as the new size reaches the rows when the layout next runs; the comparisons
        // after it rely on that layout.
        QTRY_COMPARE(leftOf(row->title()), leftOf(neighbour->content()->title()));
        QCOMPARE(leftOf(row->iconFrame()), leftOf(neighbour->content()->iconFrame()));
        QCOMPARE(rightOf(toggle), rightOf(neighbour->content()));
        QCOMPARE(qobject_cast<QLabel*>(row->title())->text(), QStringLiteral("Launch Zarn at login"));

        const QColor window = toggle->palette().color(QPalette::Window);
        for (bool on : {false, true}) {
            toggle->setChecked(on);
            // The track colour may be translucent, so it is first blended over the window;
            // contrast() is defined for opaque colours.
            QVERIFY2(contrast(over(toggle->trackColor(), window), window) >= 3.0, on ? "on" : "off");
        }
        // The loop set both states by hand; the model says which one is real.
        toggle->setChecked(menuModel_->launchAtLoginEnabled());
    }

    // The expected text is read from the model each time, so the test holds whether the automation
    // starts on or off. Two flips bring it back to where it started, and the detail must follow
    // each without a turn of the event loop.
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
        // Has the state read `signedIn_` now, so that the row is known to be in its signed-out
        // form.
        model_->state().refresh();
        QVERIFY(name->isHidden());
        QTest::mouseClick(part("settings.account"), Qt::LeftButton);
        QVERIFY(model_->showAccountLogin());
        QCOMPARE(model_->selectedPane(), std::nullopt);
        // Closed again, so that the last check of this test can tell whether the signed-in click
        // opened the sheet.
        model_->setShowAccountLogin(false);

        signedIn_ = true;
        // Changing the flag alone tells nobody; the notification is what makes the state read it
        // again.
        Platform::NotificationCenter::defaultCenter().post(ZarnKit::AuthNotifications::userLoggedIn());
        QTRY_VERIFY(!name->isHidden());
        QCOMPARE(name->text(), QStringLiteral("a***e@example.test"));
        // Drawn at 0.6 of the text colour, though it stands in a button, and
        // of the dark window's once the sidebar stands in it.
        auto* elided = qobject_cast<Zarn::ElidedLabel*>(name);
        QVERIFY(elided);
        // 0.6 of 255 is 153, the alpha expected of the drawn text.
        QCOMPARE(elided->textColor().alpha(), qRound(0.6 * 255));
        sidebar_->setPalette(ZarnUI::darkPalette());
        // rgb() leaves the alpha out, so the base colour and the opacity are checked separately.
        QCOMPARE(elided->textColor().rgb(), ZarnUI::darkPalette().color(QPalette::WindowText).rgb());
        QCOMPARE(elided->textColor().alpha(), qRound(0.6 * 255));
        QTest::mouseClick(part("settings.account"), Qt::LeftButton);
        QCOMPARE(model_->selectedPane(), Zarn::SettingsPane::account);
        QVERIFY(!model_->showAccountLogin());
        signedIn_ = false;
    }

    // Signed in with a long address, the account row cuts the masked name
    // to the room it has: no row grows wider than the sidebar, every chevron
    // and the launch switch are whole, the cache size is whole.
    void aLongDetailNeverWidensTheRows_data()
    {
        QTest::addColumn<QString>("masked");
        QTest::addColumn<bool>("elided");
        QTest::newRow("a short address") << "a***e@example.test" << false;
        QTest::newRow("a long address")
            << "m*****************************************n@a-rather-long-mail-domain-of-some-company.example.test" << true;
    }

    // Runs at the sidebar's ideal width, where a long name competes with the chevron for room. The
    // name is the part that may give way; everything else is checked for position and for full
    // size.
    void aLongDetailNeverWidensTheRows()
    {
        QFETCH(QString, masked);
        QFETCH(bool, elided);
        maskedName_ = masked;
        signedIn_ = true;
        sidebar_->setPalette(ZarnUI::darkPalette());
        sidebar_->resize(Zarn::SettingsSidebar::kIdealWidth, 900);
        model_->state().refresh();
        auto* name = part<QLabel>("settings.accountName");
        QVERIFY(name);
        QTRY_VERIFY(name->isVisible());
        auto* cache = qobject_cast<Zarn::SettingsRowDetail*>(part<Zarn::SettingsRow>("settings.cache")->content()->detail());
        // The measurement answers zero bytes, written as 0.00 MB. Waiting for it matters because
        // the text takes up width in its row.
        QTRY_COMPARE(cache->text(), QStringLiteral("0.00 MB"));
        QWidget* viewport = sidebar_->viewport();
        // Lets layout requests raised by the last text changes run before anything is measured.
        QCoreApplication::processEvents();

        // Looks at the horizontal extent alone. QRect::right() is the last pixel, so a widget 300
        // wide at 0 fits a viewport of 300: 299 < 300.
        const auto within = [viewport](QWidget* widget) {
            const QRect inViewport(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
            return inViewport.left() >= 0 && inViewport.right() < viewport->width();
        };
        // If the content were wider than the viewport, the sidebar would scroll sideways even with
        // rows that look right.
        QVERIFY(sidebar_->widget()->width() <= viewport->width());
        const QList<Zarn::SettingsRow*> rows = sidebar_->findChildren<Zarn::SettingsRow*>();
        // Guards the loop below, which would pass without checking anything if no rows were found.
        QVERIFY(rows.size() >= 10);
        for (Zarn::SettingsRow* row : rows) QVERIFY2(within(row), qPrintable(row->objectName()));
        const QList<QLabel*> chevrons = sidebar_->findChildren<QLabel*>(QStringLiteral("chevron"));
        QVERIFY(!chevrons.isEmpty());
        for (QLabel* chevron : chevrons) {
            QVERIFY(chevron->isVisible());
            // Being inside the viewport is not enough: a chevron squeezed below its size hint
            // would pass that test and still be cut.
            QVERIFY(chevron->width() >= chevron->sizeHint().width());
            QVERIFY(within(chevron));
        }
        auto* toggle = part<Zarn::SettingsSwitch>("settings.launchAtLogin");
        QVERIFY(within(toggle));
        QLabel* size = cache->textLabel();
        QVERIFY(within(size));
        QVERIFY(size->width() >= size->sizeHint().width());

        // The whole text is kept; only what is drawn is cut.
        QCOMPARE(name->text(), masked);
        // A name squeezed to nothing would also stay inside the viewport, so it must keep some
        // width.
        QVERIFY(name->width() > 0);
        QVERIFY(within(name));
        auto* cut = qobject_cast<Zarn::ElidedLabel*>(name);
        QVERIFY(cut);
        QCOMPARE(cut->isElided(), elided);
        // U+2026 is the ellipsis, expected at the end: the start of the name stays readable.
        if (elided) QVERIFY(cut->shownText().endsWith(QChar(0x2026)));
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

    // Both data rows expect the same result, since the favourites do not depend on being signed
    // in.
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
        // Two y values can only be compared within one parent, so this comes before the check that
        // the row lies lower.
        QCOMPARE(row->parentWidget(), account->parentWidget());
        QVERIFY(row->y() > account->y());

        // Pushes a page first; otherwise the empty stack checked after the click would prove
        // nothing.
        navigation_.navigate(Zarn::NavigationDestination::about());
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(model_->selectedPane(), Zarn::SettingsPane::favorites);
        QVERIFY(navigation_.path().isEmpty());
        QCOMPARE(model_->preferredCompactColumn(), Zarn::SettingsViewModel::Column::detail);
        QVERIFY(!model_->showAccountLogin());
        signedIn_ = false;
    }
};

ZARN_TEST_MAIN(SettingsSidebarTest)
#include "tst_SettingsSidebar.moc"
