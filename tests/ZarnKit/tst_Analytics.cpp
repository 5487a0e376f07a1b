// Usage events from the event functions to the local collector, through the
// real analytics service.
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Onboarding/OnboardingAnalytics.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/App.h"
#include "Velmora/PersistStore.h"

#include "AnalyticsCollectorRoutes.h"
#include "CatalogueServer.h"

#include "Platform/AnalyticsService.h"
#include "Platform/Bundle.h"
#include "Platform/Log/LogRegistry.h"
#include "tests/support/AnalyticsResource.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

using namespace ZarnKit;
using Properties = QMap<QString, QString>;

namespace {
// Keeps log records in arrival order so a test can count them and inspect their fields. One
// instance serves the whole run, so a test that counts records clears the list first or relies on
// nothing having been logged yet.
class RecordingSink : public Platform::LogSink {
public:
    void write(const Platform::LogRecord& record) override { records.push_back(record); }
    QList<Platform::LogRecord> records;
};

// Flattens the "params" object of a collected event into a string map that compares directly with
// the expected properties. An event without "params" gives an empty map. A value that is not a
// JSON string turns into an empty string, so a property sent as a number would fail the comparison
// instead of being converted.
Properties paramsOf(const QJsonObject& event)
{
    Properties properties;
    const QJsonObject params = event.value(QStringLiteral("params")).toObject();
    for (auto it = params.begin(); it != params.end(); ++it) properties.insert(it.key(), it.value().toString());
    return properties;
}

// Builds the attribution from fixed values, so the properties a test computes from it match those
// of the copy it stores.
OnboardingAttribution sampleAttribution()
{
    OnboardingAttribution attribution(QString::fromLatin1(OnboardingAttribution::currentVersion),
                                      QStringLiteral("cohort-1"), Platform::Timestamp::fromSecondsSince1970(1714551302),
                                      std::nullopt, OnboardingDesign::glass);
    return attribution;
}

// One row of the event catalogue: a call and what the collector must receive for it. The name only
// labels the row in a failure message.
struct EventCase {
    const char* name;
    // Deferred so the whole table exists before anything is sent. Some rows capture locals by
    // reference, so those locals must be declared before the table and outlive the sending loop.
    std::function<void()> send;
    QString event;
    // Compared as a whole map, so an extra key fails as surely as a missing one. A key with an
    // empty value is not the same as an absent key.
    Properties properties;
};

QString characters(int count) { return QString(count, QLatin1Char('x')); }
}  // namespace

// The slots run in declaration order and share one process-wide analytics service. That service
// goes from unconfigured, through a refused resource, to configured, and the later tests need it
// configured, so moving a slot can break others.
class AnalyticsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Replaces the keychain backend before the app is set up, so that set-up already finds the
        // in-memory one and not the keychain of the machine.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
        sink_ = std::make_shared<RecordingSink>();
        // Added only after the app set-up, because the first test expects a single record and does
        // not clear the list beforehand.
        Platform::LogRegistry::shared().add(sink_, Platform::kLogMaskAll);
        server_ = std::make_unique<ZarnTesting::CatalogueServer>(QByteArray("collector-test-secret-0123456789"));
        server_->start();
    }

    // Must run before any test that configures the service. The resources directory points at the
    // environment root, while writeResource() installs under its "resources" subdirectory, and
    // nothing has been installed yet.
    void withoutItsResourceTheServiceStaysOffAndSaysSo()
    {
        qputenv("ZARN_RESOURCES_DIR", environment_.root().toUtf8());
        ZarnAnalytics::setup();
        QCOMPARE(Platform::AnalyticsService::shared().isConfigured(), false);
        // One record means the missing resource is reported once, with no follow-up message from
        // another layer.
        QCOMPARE(sink_->records.size(), 1);
        const auto& record = sink_->records.front();
        QCOMPARE(record.message, QStringLiteral("Missing AnalyticsService-Info.plist; analytics disabled"));
        QCOMPARE(record.flag, Platform::maskOf(Platform::LogFlag::error));
        QCOMPARE(record.file, QStringLiteral("Analytics"));
        QCOMPARE(record.function, QStringLiteral("setup()"));
        // The reported line is compared literally, so this number has to follow whenever the
        // logging statement in the set-up code moves.
        QCOMPARE(record.line, std::uint64_t(34));

        // Events logged while the service is off are dropped and not kept for later. If they were
        // queued, they would be delivered after configuration and upset the counts in the
        // following tests.
        ZarnAnalytics::trackEvent(QStringLiteral("dropped"));
        ZarnAnalytics::logMacLanguage(QStringLiteral("de"));
        QCOMPARE(Platform::AnalyticsService::shared().queuedEventCount(), std::size_t(0));
    }

    // Here the resource exists but its endpoint is a file URL. The service must stay unconfigured
    // and log one record, which also leaves it open for the next test to configure.
    void aResourceWithoutAUsableEndpointIsRefused()
    {
        // The previous test leaves its error record behind, which would make the count below two.
        sink_->records.clear();
        writeResource(QStringLiteral("file:///etc/passwd"));
        ZarnAnalytics::setup();
        QCOMPARE(Platform::AnalyticsService::shared().isConfigured(), false);
        QCOMPARE(sink_->records.size(), 1);
    }

    // Configures the service for the rest of the run, then sends four events under different
    // conditions, of which three must arrive. They cover the stored attribution alone, a key
    // clash, an app extension, and an attribution that cannot be decoded.
    void eventsCarryTheAttributionAndTheirOwnPropertiesWin()
    {
        // The server has to be running by now, because its URL becomes part of the endpoint
        // written to the resource.
        writeResource(server_->serverURL().toString() + QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath));
        ZarnAnalytics::setup();
        QVERIFY(Platform::AnalyticsService::shared().isConfigured());

        // A second set-up keeps the first configuration and logs nothing.
        sink_->records.clear();
        // A set-up that looked for its resource again would find none here and log an error, as in
        // the first test. An empty sink therefore shows that the second call stopped early.
        qputenv("ZARN_RESOURCES_DIR", QByteArray("/nonexistent"));
        ZarnAnalytics::setup();
        QVERIFY(sink_->records.isEmpty());
        QVERIFY(Platform::AnalyticsService::shared().isConfigured());

        const OnboardingAttribution attribution = sampleAttribution();
        Velmora::PersistStore::set(ZarnUserSettingsEntry::onboardingAttribution, toJSONData(attribution));
        const Properties expectedAttribution = attribution.properties();
        // Guards the clash case below: if the attribution did not supply this key, the caller's
        // value would have nothing to win against and the test would pass without meaning.
        QVERIFY(expectedAttribution.contains(QStringLiteral("onboarding_design")));

        ZarnAnalytics::trackEvent(QStringLiteral("plain"));
        ZarnAnalytics::trackEvent(QStringLiteral("clash"), Properties{{QStringLiteral("onboarding_design"), QStringLiteral("caller")},
                                                                     {QStringLiteral("own"), QStringLiteral("1")}});
        // A bundle path ending in .appex makes the process look like an app extension, and the
        // event sent under it must not reach the collector.
        Platform::Bundle::main().setBundlePathForTesting(QStringLiteral("/opt/zarn/Widget.appex"));
        ZarnAnalytics::trackEvent(QStringLiteral("from_extension"));
        // Restores the normal bundle path before the next event, which would otherwise count as
        // coming from an extension too.
        Platform::Bundle::main().setBundlePathForTesting({});
        // Stored bytes that are not valid JSON must not cost the event itself: it is still sent,
        // with only its own properties.
        Velmora::PersistStore::set(ZarnUserSettingsEntry::onboardingAttribution, QByteArray("{broken"));
        ZarnAnalytics::trackEvent(QStringLiteral("undecodable_attribution"), Properties{{QStringLiteral("own"), QStringLiteral("2")}});

        const QList<QJsonObject> events = waitForEvents(3);
        QCOMPARE(events.size(), 3);
        QCOMPARE(events[0].value(QStringLiteral("name")).toString(), QStringLiteral("plain"));
        QCOMPARE(paramsOf(events[0]), expectedAttribution);
        // Starts from the full attribution and overwrites the shared key, since insert() replaces
        // an existing value. The result is every attribution property, with "caller" as the
        // design, plus "own".
        Properties clash = expectedAttribution;
        clash.insert(QStringLiteral("onboarding_design"), QStringLiteral("caller"));
        clash.insert(QStringLiteral("own"), QStringLiteral("1"));
        QCOMPARE(events[1].value(QStringLiteral("name")).toString(), QStringLiteral("clash"));
        QCOMPARE(paramsOf(events[1]), clash);
        // Also proves that the extension event was left out: it was sent between "clash" and this
        // one, so it would occupy index 2 if it had been delivered.
        QCOMPARE(events[2].value(QStringLiteral("name")).toString(), QStringLiteral("undecodable_attribution"));
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        QCOMPARE(paramsOf(events[2]), (Properties{{QStringLiteral("own"), QStringLiteral("2")}}));
        // The following tests compare properties exactly, so no stored attribution may be left to
        // add keys to their events.
        Velmora::PersistStore::remove(ZarnUserSettingsEntry::onboardingAttribution);
    }

    // Sends one event per table row and checks its name and complete properties on the collector
    // side. A new event function needs a row here, and a renamed event or key must be changed here
    // as well.
    void theEventCatalogue()
    {
        using From = ZarnAnalytics::ViewWallpaperFrom;
        using Origin = ZarnAnalytics::MacApplyOrigin;
        // Error texts are cut at 100 characters: 150 must arrive as 100, while the 20 of the short
        // error must arrive whole.
        const Platform::SimpleError longError(characters(150));
        const Platform::SimpleError shortError(characters(20));
        // Has both an id and a name, yet the expected property is just "specific", so neither may
        // appear in the event.
        const auto display = DisplayTarget::display(QStringLiteral("id-1"), QStringLiteral("Left"));

        // Rows worth knowing: caller metadata wins over the function's own "name" ("meta" replaces
        // "today"). A URL origin without a source sends no "from_detail", but an empty tag id
        // sends an empty one. A blur of 0 is written "0.0", and the daily interval "24". A missing
        // source becomes "wallpaper", and an empty language "system". Both forms of a failed load
        // share one event name.
        const std::vector<EventCase> cases = {
            {"shortcut intent", [] { ZarnAnalytics::logWallpaperShortcutIntent(QStringLiteral("today"), Properties{{QStringLiteral("name"), QStringLiteral("meta")}, {QStringLiteral("k"), QStringLiteral("v")}}); },
             QStringLiteral("wallpaper_shortcut_intent"), {{QStringLiteral("name"), QStringLiteral("meta")}, {QStringLiteral("k"), QStringLiteral("v")}}},
            {"shortcut intent failed", [] { ZarnAnalytics::logWallpaperShortcutIntentFailed(QStringLiteral("n"), QStringLiteral("why"), std::nullopt); },
             QStringLiteral("wallpaper_shortcut_intent_failed"), {{QStringLiteral("name"), QStringLiteral("n")}, {QStringLiteral("reason"), QStringLiteral("why")}}},
            {"auto change", [&] { ZarnAnalytics::logMacAutoChange(WallpaperSource::random, WallpaperRotationInterval::twelveHours, DisplayTarget::mainDisplay(), 2); },
             QStringLiteral("mac_auto_change"), {{QStringLiteral("source"), QStringLiteral("random")}, {QStringLiteral("interval"), QStringLiteral("12")}, {QStringLiteral("display"), QStringLiteral("main")}, {QStringLiteral("failed_displays"), QStringLiteral("2")}}},
            {"auto change failed, long error", [&] { ZarnAnalytics::logMacAutoChangeFailed(WallpaperSource::today, longError, 3); },
             QStringLiteral("mac_auto_change_failed"), {{QStringLiteral("source"), QStringLiteral("today")}, {QStringLiteral("reason"), characters(100)}, {QStringLiteral("consecutive_failures"), QStringLiteral("3")}}},
            {"tab", [] { ZarnAnalytics::logTabChange(-1); }, QStringLiteral("change_tab"), {{QStringLiteral("index"), QStringLiteral("-1")}}},
            {"view from url without source", [] { ZarnAnalytics::logViewWallpaper(7, From{From::Url{}}); },
             QStringLiteral("view_wallpaper"), {{QStringLiteral("id"), QStringLiteral("7")}, {QStringLiteral("from"), QStringLiteral("url")}}},
            {"view from tags with empty id", [] { ZarnAnalytics::logViewWallpaper(7, From{From::Tags{QString()}}); },
             QStringLiteral("view_wallpaper"), {{QStringLiteral("id"), QStringLiteral("7")}, {QStringLiteral("from"), QStringLiteral("tags")}, {QStringLiteral("from_detail"), QString()}}},
            {"view failed from history", [] { ZarnAnalytics::logViewWallpaperFailed(8, QStringLiteral("gone"), From{From::Simple::randomHistory}); },
             QStringLiteral("view_wallpaper_failed"), {{QStringLiteral("id"), QStringLiteral("8")}, {QStringLiteral("from"), QStringLiteral("random_history")}, {QStringLiteral("reason"), QStringLiteral("gone")}}},
            {"save", [] { ZarnAnalytics::logSaveWallpaper(9, From{From::CollectionDetail{QStringLiteral("c1")}}, 0, QStringLiteral("mac")); },
             QStringLiteral("save_wallpaper"), {{QStringLiteral("id"), QStringLiteral("9")}, {QStringLiteral("from"), QStringLiteral("collection_detail")}, {QStringLiteral("from_detail"), QStringLiteral("c1")}, {QStringLiteral("blur"), QStringLiteral("0.0")}, {QStringLiteral("device"), QStringLiteral("mac")}}},
            {"save with a fractional blur", [] { ZarnAnalytics::logSaveWallpaper(9, From{From::Simple::favorites}, 12.5, QStringLiteral("d")); },
             QStringLiteral("save_wallpaper"), {{QStringLiteral("id"), QStringLiteral("9")}, {QStringLiteral("from"), QStringLiteral("favorites")}, {QStringLiteral("blur"), QStringLiteral("12.5")}, {QStringLiteral("device"), QStringLiteral("d")}}},
            {"save failed", [] { ZarnAnalytics::logSaveWallpaperFailed(9, QStringLiteral("disk"), From{From::Onboarding{QStringLiteral("nature")}}); },
             QStringLiteral("save_wallpaper_failed"), {{QStringLiteral("id"), QStringLiteral("9")}, {QStringLiteral("from"), QStringLiteral("onboarding")}, {QStringLiteral("from_detail"), QStringLiteral("nature")}, {QStringLiteral("reason"), QStringLiteral("disk")}}},
            {"favourite added", [] { ZarnAnalytics::logFavoriteWallpaper(1, true); }, QStringLiteral("add_wallpaper_to_favorites"), {{QStringLiteral("id"), QStringLiteral("1")}}},
            {"favourite removed", [] { ZarnAnalytics::logFavoriteWallpaper(1, false); }, QStringLiteral("remove_wallpaper_to_favorites"), {{QStringLiteral("id"), QStringLiteral("1")}}},
            {"tag link", [] { ZarnAnalytics::logOpenTagDetailLink(5, QStringLiteral("l"), ZarnAnalytics::ViewTagDetailFrom{ZarnAnalytics::ViewTagDetailFrom::Url{QStringLiteral("web")}}); },
             QStringLiteral("open_tag_detail_link"), {{QStringLiteral("id"), QStringLiteral("5")}, {QStringLiteral("from"), QStringLiteral("url")}, {QStringLiteral("from_detail"), QStringLiteral("web")}, {QStringLiteral("link"), QStringLiteral("l")}}},
            {"collection link", [] { ZarnAnalytics::logOpenCollectionDetailLink(QStringLiteral("c"), QStringLiteral("l"), ZarnAnalytics::ViewCollectionDetailFrom::urlScheme); },
             QStringLiteral("open_collection_detail_link"), {{QStringLiteral("id"), QStringLiteral("c")}, {QStringLiteral("from"), QStringLiteral("url_scheme")}, {QStringLiteral("link"), QStringLiteral("l")}}},
            {"shortcut set", [] { ZarnAnalytics::logSetWallpaperShortcut(QStringLiteral("home"), QStringLiteral("3"), QStringLiteral("0")); },
             QStringLiteral("set_wallpaper_with_shortcut"), {{QStringLiteral("placement"), QStringLiteral("home")}, {QStringLiteral("blur"), QStringLiteral("0")}, {QStringLiteral("id"), QStringLiteral("3")}}},
            {"shortcut succeeded without id", [] { ZarnAnalytics::logSetWallpaperShortcutSucceeded(QStringLiteral("lock"), std::nullopt, QStringLiteral("4")); },
             QStringLiteral("set_wallpaper_with_shortcut_succeeded"), {{QStringLiteral("placement"), QStringLiteral("lock")}, {QStringLiteral("blur"), QStringLiteral("4")}}},
            {"shortcut failed with id", [] { ZarnAnalytics::logSetWallpaperShortcutFailed(QStringLiteral("p"), QStringLiteral("3"), QStringLiteral("r"), QStringLiteral("0")); },
             QStringLiteral("set_wallpaper_with_shortcut_failed"), {{QStringLiteral("placement"), QStringLiteral("p")}, {QStringLiteral("blur"), QStringLiteral("0")}, {QStringLiteral("reason"), QStringLiteral("r")}, {QStringLiteral("wallpaper_id"), QStringLiteral("3")}}},
            {"shortcut failed without id", [] { ZarnAnalytics::logSetWallpaperShortcutFailed(QStringLiteral("p"), std::nullopt, QStringLiteral("r"), QStringLiteral("0")); },
             QStringLiteral("set_wallpaper_with_shortcut_failed"), {{QStringLiteral("placement"), QStringLiteral("p")}, {QStringLiteral("blur"), QStringLiteral("0")}, {QStringLiteral("reason"), QStringLiteral("r")}}},
            {"notification", [] { ZarnAnalytics::logTapNotification(QStringLiteral("n1"), QStringLiteral("home")); },
             QStringLiteral("tap_remote_notification"), {{QStringLiteral("id"), QStringLiteral("n1")}, {QStringLiteral("placement"), QStringLiteral("home")}}},
            {"random manually", [] { ZarnAnalytics::logRandomManually(); }, QStringLiteral("random_manually"), {}},
            {"random shake", [] { ZarnAnalytics::logRandomShake(); }, QStringLiteral("random_shake"), {}},
            {"random button", [] { ZarnAnalytics::logRandomButton(); }, QStringLiteral("random_button_clicked"), {}},
            {"random failed", [] { ZarnAnalytics::logRandomFailed(); }, QStringLiteral("random_error"), {}},
            {"load more", [] { ZarnAnalytics::logLoadMoreWallpapers(); }, QStringLiteral("load_more_wallpapers"), {}},
            {"load failed, first page", [] { ZarnAnalytics::logLoadWallpapersFailed(false); }, QStringLiteral("load_more_wallpapers_error"), {}},
            {"load failed, more", [] { ZarnAnalytics::logLoadWallpapersFailed(true); }, QStringLiteral("load_more_wallpapers_error"), {}},
            {"weibo", [] { ZarnAnalytics::logFollowWeibo(); }, QStringLiteral("follow_weibo"), {}},
            {"faq", [] { ZarnAnalytics::logMoreFAQ(); }, QStringLiteral("faq"), {}},
            {"rate", [] { ZarnAnalytics::logMoreRate(); }, QStringLiteral("rate"), {}},
            {"feedback", [] { ZarnAnalytics::logMoreFeedback(); }, QStringLiteral("feedback"), {}},
            {"debug gesture", [] { ZarnAnalytics::logMoreDebugGesture(); }, QStringLiteral("debug_gesture"), {}},
            {"review rate", [] { ZarnAnalytics::logReviewBannerRate(); }, QStringLiteral("review_banner_rate"), {}},
            {"review feedback", [] { ZarnAnalytics::logReviewBannerFeedback(); }, QStringLiteral("review_banner_feedback"), {}},
            {"set wallpaper without source on one display", [&] { ZarnAnalytics::logMacSetWallpaper(std::nullopt, Origin::detail, display, 0); },
             QStringLiteral("mac_set_wallpaper"), {{QStringLiteral("source"), QStringLiteral("wallpaper")}, {QStringLiteral("from"), QStringLiteral("detail")}, {QStringLiteral("display"), QStringLiteral("specific")}, {QStringLiteral("failed_displays"), QStringLiteral("0")}}},
            {"set wallpaper failed, short error", [&] { ZarnAnalytics::logMacSetWallpaperFailed(WallpaperSource::today, Origin::retry, shortError); },
             QStringLiteral("mac_set_wallpaper_failed"), {{QStringLiteral("source"), QStringLiteral("today")}, {QStringLiteral("from"), QStringLiteral("retry")}, {QStringLiteral("reason"), characters(20)}}},
            {"automation on", [] { ZarnAnalytics::logMacAutomationEnabled(true); }, QStringLiteral("mac_automation_toggle"), {{QStringLiteral("enabled"), QStringLiteral("true")}}},
            {"automation source", [] { ZarnAnalytics::logMacAutomationSource(WallpaperSource::today); }, QStringLiteral("mac_automation_source"), {{QStringLiteral("source"), QStringLiteral("today")}}},
            {"automation interval", [] { ZarnAnalytics::logMacAutomationInterval(WallpaperRotationInterval::daily); }, QStringLiteral("mac_automation_interval"), {{QStringLiteral("interval"), QStringLiteral("24")}}},
            {"automation display", [] { ZarnAnalytics::logMacAutomationDisplay(DisplayTarget::allDisplays()); }, QStringLiteral("mac_automation_display"), {{QStringLiteral("display"), QStringLiteral("all")}}},
            {"menu action", [] { ZarnAnalytics::logMacMenuAction(ZarnAnalytics::MacMenuAction::signIn); }, QStringLiteral("mac_menu_action"), {{QStringLiteral("action"), QStringLiteral("sign_in")}}},
            {"check updates", [] { ZarnAnalytics::logMacCheckForUpdates(ZarnAnalytics::MacUpdateCheckOrigin::about); }, QStringLiteral("mac_check_updates"), {{QStringLiteral("from"), QStringLiteral("about")}}},
            {"launch at login off", [] { ZarnAnalytics::logMacLaunchAtLogin(false); }, QStringLiteral("mac_launch_at_login"), {{QStringLiteral("enabled"), QStringLiteral("false")}}},
            {"language of the system", [] { ZarnAnalytics::logMacLanguage(QString()); }, QStringLiteral("mac_language"), {{QStringLiteral("language"), QStringLiteral("system")}}},
            {"language chosen", [] { ZarnAnalytics::logMacLanguage(QStringLiteral("zh-Hans")); }, QStringLiteral("mac_language"), {{QStringLiteral("language"), QStringLiteral("zh-Hans")}}},
            {"clear history", [] { ZarnAnalytics::logMacClearRandomHistory(); }, QStringLiteral("mac_clear_random_history"), {}},
        };

        // The collected events are read from the server's recorded requests, so those of the
        // previous test must go before the count starts.
        server_->clearRequests();
        // Sends everything before waiting, so the service may spread the events over batches as it
        // likes; only their overall order matters.
        for (const EventCase& eventCase : cases) eventCase.send();
        const QList<QJsonObject> events = waitForEvents(qsizetype(cases.size()));
        QCOMPARE(events.size(), qsizetype(cases.size()));
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const QJsonObject& event = events[qsizetype(i)];
            // Events are matched to rows by position, so a lost or reordered event shows up at the
            // first row it shifts. The row name in the message tells which one.
            QVERIFY2(event.value(QStringLiteral("name")).toString() == cases[i].event, cases[i].name);
            QVERIFY2(paramsOf(event) == cases[i].properties, cases[i].name);
        }
    }

    void errorTextsCountUserPerceivedCharacters()
    {
        // 101 flags of two code points each: the cut keeps 100 whole flags.
        QString flags;
        for (int i = 0; i < 101; ++i) flags += QStringLiteral("\U0001F1E9\U0001F1EA");
        const QString text = ZarnAnalytics::errorText(Platform::SimpleError(flags));
        // Each flag is two code points outside the basic plane, so four UTF-16 units, and 100
        // flags give 400. Cutting by code points would leave 50 flags, or 200 units, and cutting
        // by units only 25 flags.
        QCOMPARE(text.size(), 100 * 4);
    }

    void originsCompareAndHashByCaseAndPayload()
    {
        using From = ZarnAnalytics::ViewWallpaperFrom;
        // The first two differ only in an absent source against an empty one, and the URL and tags
        // origins share the payload "a". Each pair must still count as different.
        const QList<From> distinct{From{From::Url{}}, From{From::Url{QString()}}, From{From::Url{QStringLiteral("a")}},
                                   From{From::Tags{QStringLiteral("a")}}, From{From::Simple::today}, From{From::Simple::search}};
        QSet<From> set(distinct.begin(), distinct.end());
        // If two origins compared equal, the set would hold fewer than the six in the list.
        QCOMPARE(set.size(), distinct.size());
        QVERIFY(set.contains(From{From::Url{QStringLiteral("a")}}));
        // Equal values must have equal hashes for QSet to find them. The reverse is not checked,
        // since different values may collide.
        QCOMPARE(qHash(From{From::Tags{QStringLiteral("x")}}), qHash(From{From::Tags{QStringLiteral("x")}}));
        QVERIFY(!(From{From::Widget{QStringLiteral("k")}} == From{From::Shortcut{QStringLiteral("k")}}));
    }

    // Supplies the rows for the test of the same name; Qt Test runs that test once for each.
    void anOverflowWhileABatchIsInFlightKeepsTheNewestEvents_data()
    {
        // The counts are literals, so the row names hold only for the present batch and queue
        // limits. Adjust them together with kMaximumBatch or kMaximumQueuedEvents.
        QTest::addColumn<int>("laterEvents");
        QTest::newRow("no overflow") << 100;
        QTest::newRow("part of the batch overflows") << 470;
        QTest::newRow("the whole batch and more overflow") << 600;
    }

    // Checks that overflow discards the oldest waiting events while the batch already sent is
    // neither lost nor delivered twice. The expected list is therefore the whole first batch
    // followed by the newest later events that fit in the queue.
    void anOverflowWhileABatchIsInFlightKeepsTheNewestEvents()
    {
        QFETCH(int, laterEvents);
        auto& service = Platform::AnalyticsService::shared();
        const QString path = QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath);
        // Leftovers from an earlier test or row would end up in the first batch and shift every
        // expected position.
        QTRY_COMPARE(service.queuedEventCount(), std::size_t(0));
        server_->clearRequests();
        server_->clearFaults();
        // The collector holds its answer to the first batch while the later events are logged.
        ZarnTesting::CatalogueFault held = ZarnTesting::CatalogueFault::delayed(std::chrono::seconds(1));
        // Only the first answer is delayed, so the batches after it drain at normal speed.
        held.times = 1;
        server_->setFault(path, held);

        // Name and index together identify an event, which lets the final comparison detect loss,
        // duplication and reordering.
        const auto indexed = [](const char* name, int index) {
            return std::pair{QString::fromLatin1(name), QString::number(index)};
        };
        QList<std::pair<QString, QString>> expected;
        for (int i = 0; i < Platform::AnalyticsService::kMaximumBatch; ++i) {
            ZarnAnalytics::trackEvent(QStringLiteral("in_flight"), Properties{{QStringLiteral("index"), QString::number(i)}});
            expected.push_back(indexed("in_flight", i));
        }
        // Once the request is recorded, the batch has left the service but its answer is still
        // held back. Later events logged before this point could not test an overflow during
        // flight.
        QVERIFY(QTest::qWaitFor([&] { return server_->requests(path).size() == 1; }, 20000));

        // Logged in one go, without the event loop: the batch is still in flight throughout.
        for (int i = 0; i < laterEvents; ++i)
            ZarnAnalytics::trackEvent(QStringLiteral("later"), Properties{{QStringLiteral("index"), QString::number(i)}});
        // With 100 later events and no overflow, kept is 100 and the loop below starts at index 0.
        // With 600 it starts at 600 minus the queue limit, so the expected indices always end at
        // the last event logged.
        const int kept = std::min(laterEvents, int(Platform::AnalyticsService::kMaximumQueuedEvents));
        for (int i = laterEvents - kept; i < laterEvents; ++i) expected.push_back(indexed("later", i));

        // The longer timeout leaves room for the held answer and for all the batches that follow
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(service.queuedEventCount(), std::size_t(0), 20000);
        QList<std::pair<QString, QString>> arrived;
        for (const QJsonObject& event : ZarnTesting::collectedAnalyticsEvents(*server_))
            arrived.push_back({event.value(QStringLiteral("name")).toString(), paramsOf(event).value(QStringLiteral("index"))});
        // Comparing the sizes first gives a readable failure when events are missing or doubled,
        // before the lists are compared in order.
        QCOMPARE(arrived.size(), expected.size());
        QCOMPARE(arrived, expected);
    }

    // Runs last and leaves a failing collector and a full queue behind. A test added after it
    // would have to clear the fault and let the queue drain first.
    void anUnreachableEndpointNeverGrowsTheQueueWithoutBound()
    {
        QTRY_COMPARE(Platform::AnalyticsService::shared().queuedEventCount(), std::size_t(0));
        server_->clearRequests();
        server_->setFault(QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath), ZarnTesting::CatalogueFault::withStatus(503));
        // Logged without returning to the event loop. The number must stay above the queue limit,
        // or the comparison below would not show the cap at work.
        for (int i = 0; i < 1200; ++i) ZarnAnalytics::trackEvent(QStringLiteral("burst"));
        QCOMPARE(Platform::AnalyticsService::shared().queuedEventCount(), Platform::AnalyticsService::kMaximumQueuedEvents);
        // The first refused batch makes the service back off instead of retrying at once.
        QTRY_VERIFY(!server_->requests(QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)).isEmpty());
        // Gives an immediate retry time to show itself: a service that resent on each refusal
        // would collect many requests in this period. The bound of two tolerates one further
        // attempt.
        QTest::qWait(300);
        QVERIFY(server_->requests(QString::fromLatin1(ZarnTesting::kAnalyticsCollectorPath)).size() <= 2);
    }

private:
    // A failed QVERIFY marks the test as failed but returns only from this helper, so the calling
    // test carries on.
    void writeResource(const QString& endpoint)
    {
        QVERIFY(ZarnTest::installAnalyticsResource(environment_.root() + QStringLiteral("/resources"), endpoint));
    }

    // Empty when the collector did not receive exactly `count` events in time.
    QList<QJsonObject> waitForEvents(qsizetype count)
    {
        QList<QJsonObject> events;
        QDeadlineTimer deadline(20000);
        // Reads the collector afresh on each pass. qWait() keeps the event loop running, which the
        // service and the server need in order to exchange requests.
        while ((events = ZarnTesting::collectedAnalyticsEvents(*server_)).size() < count && !deadline.hasExpired())
            QTest::qWait(20);
        // Too many events also count as a failure: waiting for 3 and finding 4 returns an empty
        // list. Callers must therefore check the size before they index into the result.
        if (events.size() != count) {
            // The caller sees only an empty list, so the real number is reported here.
            qWarning() << "expected" << count << "events, the collector has" << events.size();
            return {};
        }
        return events;
    }

    // Declared first, so it is destroyed last and its directories outlive the server and the sink.
    ZarnTest::TestEnvironment environment_;
    // Shared with the log registry, which writes to the same instance the tests read.
    std::shared_ptr<RecordingSink> sink_;
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;
};

// The moc output is included after this because the Q_OBJECT class is defined in a source file and
// not in a header.
ZARN_TEST_GUILESS_MAIN(AnalyticsTest)
#include "tst_Analytics.moc"
