// The application state: onboarding decided from the stored completion date,
// pending release notes, ending onboarding, the tab values and the artwork.
#include "ReleaseNotesFixture.h"
#include "Platform/UtcZone.h"

#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Shell/AppState.h"
#include "Zarn/Shell/ImageResource.h"
#include "Zarn/Shell/TabItem.h"

#include "Velmora/PersistStore.h"
#include "ZarnKit/Onboarding/OnboardingAnalytics.h"
#include "ZarnKit/SettingsEntries.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

using Platform::LogFlag;
using Zarn::AppState;
using Zarn::TabItem;
using ZarnKit::ZarnUserSettingsEntry;
using ZarnTest::versions;

// Lets an optional tab be a test data column: addColumn and QFETCH in tabItemsFromRawValues carry
// values by their meta type.
Q_DECLARE_METATYPE(std::optional<Zarn::TabItem>)

namespace {
// Unsorted, with one release newer than the running 2.3.0 that init() sets. The two uses differ:
// pending notes stop at 2.3.0, while ending onboarding marks the highest entry, 2.4.0, as shown.
const QStringList kReleases{"2.3.0", "2.2.0", "2.1.0", "1.9.0", "2.4.0"};

// Reads the store on each call, so a test sees what AppState has written since. An invalid
// QVariant means that no date is stored.
QVariant completionDate() { return Velmora::PersistStore::get(ZarnUserSettingsEntry::zarn3Onboarding); }
}  // namespace

// Each test builds its own AppState over the shared settings store and checks it from three sides:
// its getters and signals, the stored entries, and the log and analytics events. The log, the
// events and the store outlive a test, so init() puts them back to a first launch.
class AppStateTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    // Names of the analytics events in the order sent; their parameters are dropped.
    QStringList events_;

    // The tests compare this list as a whole, so an additional info line from AppState or a
    // changed order fails them.
    QStringList stateLines() const { return log_->messages(LogFlag::info, QStringLiteral("AppState")); }

private slots:
    void initTestCase()
    {
        ZarnTest::setUpApplication();
        log_ = ZarnTest::LogCapture::install();
        // Set once for the whole run and bound to this object, which is why init() empties events_
        // instead of setting a new sender.
        ZarnKit::OnboardingAnalytics::setEventSender(
            [this](const QString& name, const QMap<QString, QString>&) { events_ << name; });
    }

    void init()
    {
        // The running version is the upper bound for pending notes, so it has to be in place
        // before a test constructs its AppState.
        ZarnTest::setShortVersion(QStringLiteral("2.3.0"));
        // Without a completion date onboarding is due, so a test that needs a later launch stores
        // the date itself before constructing the state.
        Velmora::PersistStore::remove(ZarnUserSettingsEntry::zarn3Onboarding);
        Velmora::PersistStore::remove(ZarnUserSettingsEntry::lastMacReleaseNotesVersion);
        log_->clear();
        events_.clear();
    }

    void firstLaunchStartsOnboarding()
    {
        // An interrupted onboarding of an earlier launch left nothing behind.
        AppState state(versions(kReleases));
        QVERIFY(state.showOnboarding());
        QVERIFY(!completionDate().isValid());
        QVERIFY(state.pendingReleaseNotes().isEmpty());
        // Pins the order as well: the decision is logged first, then the removal of leftover
        // onboarding state.
        QCOMPARE(stateLines(), QStringList({"AppState init", "Need show onboarding", "Delete onboarding state"}));
        QCOMPARE(state.selectedTab(), TabItem::explore);
        QVERIFY(!state.wallpaperSearchRequest());
        QVERIFY(!state.showRandomWallpaper());
        // The six stacks exist from construction on and start empty. The null check comes first so
        // that a missing stack fails the test instead of crashing it.
        for (Zarn::NavigationState* stack : {state.exploreNavigationState(), state.libraryNavigationState(),
                                             state.searchNavigationState(), state.customNavigationState(),
                                             state.myNavigationState(), state.onboardingNavigationState()})
            QVERIFY(stack && stack->path().isEmpty());
        QVERIFY(events_.isEmpty());
    }

    void launchAfterOnboardingListsPendingNotes()
    {
        Velmora::PersistStore::set(ZarnUserSettingsEntry::zarn3Onboarding,
                                   QDateTime(QDate(2026, 5, 1), QTime(8, 15, 2), Platform::utc()));
        // The mark is exclusive: with 2.1.0 shown, 2.2.0 and 2.3.0 are pending, 2.1.0 and 1.9.0
        // are not, and 2.4.0 is left out as newer than the running version.
        Velmora::PersistStore::set(ZarnUserSettingsEntry::lastMacReleaseNotesVersion, QStringLiteral("2.1.0"));
        AppState state(versions(kReleases));
        QVERIFY(!state.showOnboarding());
        QCOMPARE(state.pendingReleaseNotes(), versions({"2.3.0", "2.2.0"}));
        QCOMPARE(stateLines(),
                 QStringList({"AppState init", "No need to show onboarding, value: 2026-05-01 08:15:02 +0000"}));
        QVERIFY(completionDate().isValid());
        QVERIFY(events_.isEmpty());
    }

    void endingOnboardingRecordsItAndMarksNotesShown()
    {
        AppState state(versions(kReleases));
        QSignalSpy changes(&state, &AppState::showOnboardingChanged);
        // A second of slack on both sides lets the stored time lose its fraction: an end at
        // 10:00:00.700 kept as 10:00:00 would otherwise lie before the start.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        state.setShowOnboarding(false);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(events_, QStringList{"onboarding_completed"});
        const QDateTime stored = completionDate().toDateTime();
        QVERIFY2(stored >= before && stored <= QDateTime::currentDateTimeUtc().addSecs(1), qPrintable(stored.toString()));
        // The mark is the highest listed release and not the running 2.3.0, so the next launch
        // finds nothing above it.
        QCOMPARE(Velmora::PersistStore::get(ZarnUserSettingsEntry::lastMacReleaseNotesVersion),
                 QVariant(QStringLiteral("2.4.0")));
        QVERIFY(stateLines().contains(QStringLiteral("Set onboarding shown")));

        // The next launch finds it done, with nothing pending.
        log_->clear();
        // A second state over the same store plays the next launch; it takes nothing from the
        // first one, which is still alive.
        AppState next(versions(kReleases));
        QVERIFY(!next.showOnboarding());
        QVERIFY(next.pendingReleaseNotes().isEmpty());
        // Still the one event from above: finding onboarding done at launch does not report it
        // again.
        QCOMPARE(events_, QStringList{"onboarding_completed"});
    }

    void onboardingDueAgainOnlyOnAChange()
    {
        AppState state(versions(kReleases));
        Zarn::NavigationState* onboarding = state.onboardingNavigationState();
        // Gives the flow a page to lose, so that keeping it and clearing it can be told apart.
        onboarding->navigate(Zarn::NavigationDestination::about());
        QSignalSpy changes(&state, &AppState::showOnboardingChanged);

        // Already due: the flow keeps its pages.
        state.setShowOnboarding(true);
        QCOMPARE(onboarding->path().size(), 1);
        QCOMPARE(changes.size(), 0);
        // The one line comes from the constructor, so the call above deleted nothing.
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Delete onboarding state")), 1);

        // Done, then due again: the flow starts over and the date goes.
        state.setShowOnboarding(false);
        QVERIFY(completionDate().isValid());
        // Sets a presentation beside the pushed page, because starting over has to clear both.
        onboarding->setPresentation(Zarn::NavigationDestination::webView(QUrl("https://example.com")));
        state.setShowOnboarding(true);
        QVERIFY(onboarding->path().isEmpty());
        QVERIFY(!onboarding->presentation());
        QVERIFY(!completionDate().isValid());
        // One change to false and one back to true; the first call, with the value already set,
        // added none.
        QCOMPARE(changes.size(), 2);
    }

    void notifiesOnlyOnRealChanges()
    {
        AppState state(versions(kReleases));
        QSignalSpy tabs(&state, &AppState::selectedTabChanged);
        QSignalSpy searches(&state, &AppState::wallpaperSearchRequestChanged);
        QSignalSpy pending(&state, &AppState::pendingReleaseNotesChanged);
        // Explore is the initial tab, so this call changes nothing and the count below comes from
        // the switch to my.
        state.setSelectedTab(TabItem::explore);
        state.setSelectedTab(TabItem::my);
        QCOMPARE(tabs.size(), 1);

        const AppState::WallpaperSearchRequest first{QUuid::createUuid(), QStringLiteral("sea")};
        // Same text under another id. The id is part of the comparison, so searching for the same
        // words again still notifies.
        const AppState::WallpaperSearchRequest again{QUuid::createUuid(), QStringLiteral("sea")};
        QVERIFY(!(first == again));
        state.setWallpaperSearchRequest(first);
        state.setWallpaperSearchRequest(first);
        state.setWallpaperSearchRequest(again);
        // The first request and the one with a new id count; the repeated first does not.
        QCOMPARE(searches.size(), 2);

        state.setPendingReleaseNotes(versions({"2.3.0"}));
        state.setPendingReleaseNotes(versions({"2.3.0"}));
        QCOMPARE(pending.size(), 1);
    }

    void imageResourcesLoadByName()
    {
        for (const Zarn::ImageResource* resource : {&Zarn::ImageResource::menuBarIcon(), &Zarn::ImageResource::shortcuts()}) {
            QVERIFY2(!resource->image().isNull(), qPrintable(resource->name));
            // Compares addresses: each accessor has to return the same object on every call, as
            // pointers to it are kept across calls here.
            QCOMPARE(resource, resource->name == "MenuBarIcon" ? &Zarn::ImageResource::menuBarIcon()
                                                               : &Zarn::ImageResource::shortcuts());
        }
        QCOMPARE(Zarn::ImageResource::shortcuts().name, QStringLiteral("shortcuts"));
    }

    void tabItemsFromRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<TabItem>>("tab");
        QTest::newRow("explore") << "explore" << std::optional(TabItem::explore);
        QTest::newRow("library") << "library" << std::optional(TabItem::library);
        QTest::newRow("custom") << "custom" << std::optional(TabItem::custom);
        QTest::newRow("my") << "my" << std::optional(TabItem::my);
        QTest::newRow("search") << "search" << std::optional(TabItem::search);
        // Matching is exact: a change of case, padding or an empty text gives no tab rather than a
        // nearby one.
        QTest::newRow("other case") << "My" << std::optional<TabItem>();
        QTest::newRow("upper case") << "EXPLORE" << std::optional<TabItem>();
        QTest::newRow("padded") << " my" << std::optional<TabItem>();
        QTest::newRow("empty") << "" << std::optional<TabItem>();
    }
    void tabItemsFromRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<TabItem>, tab);
        QCOMPARE(Zarn::tabItemFromRaw(raw), tab);
        // A recognised tab must convert back to the text it came from; the rows without a tab have
        // nothing to convert.
        if (tab) QCOMPARE(Zarn::toRaw(*tab), raw);
    }
};

ZARN_TEST_GUILESS_MAIN(AppStateTest)
#include "tst_AppState.moc"
