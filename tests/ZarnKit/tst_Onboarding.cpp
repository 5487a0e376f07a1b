// Onboarding: design draw, attribution, flow configuration, wallpaper pool,
// the run's state and the stored attribution with its events.
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Onboarding/OnboardingAnalytics.h"
#include "ZarnKit/Onboarding/OnboardingExperience.h"
#include "ZarnKit/Onboarding/OnboardingWallpaperPool.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include "Platform/Await.h"
#include "Platform/Keychain.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <limits>

using namespace ZarnKit;
using Weights = std::optional<QMap<QString, double>>;

// The alias is needed here: the type's own name contains a comma, which the macro would take for a
// second argument.
Q_DECLARE_METATYPE(Weights)

namespace {
// One event as the sender received it, kept for comparison.
struct Event {
    QString name;
    QMap<QString, QString> properties;
};

// Draws count times from one generator, so the same seed gives the same counts. bounded(upper)
// yields numbers from 0 up to but not including upper, the range that assign asks for. A design
// never drawn has no entry, and value() then reads it as 0.
QMap<OnboardingDesign, int> draws(const Weights& weights, int count, quint32 seed)
{
    QRandomGenerator generator(seed);
    QMap<OnboardingDesign, int> counts;
    for (int i = 0; i < count; ++i)
        ++counts[OnboardingDesigns::assign(weights, [&](double upper) { return generator.bounded(upper); })];
    return counts;
}

// A single draw with a fixed number, whatever upper bound is asked for, so tests can hit exact
// borders and numbers outside the range.
OnboardingDesign drawWith(const Weights& weights, double number)
{
    return OnboardingDesigns::assign(weights, [number](double) { return number; });
}

// Sets only the fields that decide whether the pool takes a wallpaper; by default there is neither
// a video nor an identifier.
ZarnCollectionWallpaper wallpaper(qint64 id, QString thumbnail, std::optional<QString> video = std::nullopt,
                                  std::optional<QString> identifier = std::nullopt)
{
    return {.id = id, .mediumThumbnail = std::move(thumbnail), .livePhotoVideo = std::move(video), .identifier = std::move(identifier)};
}

// A source of remote configuration that counts how often it is asked. The coroutine reads its
// captures from the function object, which must therefore outlive the task. The counter belongs to
// the test and has to live as long too.
std::function<QCoro::Task<RemoteConfig>()> yielding(RemoteConfig config, int* calls)
{
    return [config, calls]() -> QCoro::Task<RemoteConfig> {
        ++*calls;
        co_return config;
    };
}

// Malformed JSON or another kind of value gives an empty object, so the comparison of its fields
// fails.
QJsonObject objectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// The largest finite double: two of them added overflow to infinity.
constexpr double kMax = std::numeric_limits<double>::max();
}  // namespace

class OnboardingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Put in place before the app is initialised, so that any use of the keychain during the
        // start already meets the one in memory and not the user's.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        initializeApp(std::make_shared<MainAppConfig>());
        // Every event goes to the list in the order sent. The sender is set once for all tests.
        OnboardingAnalytics::setEventSender(
            [this](const QString& name, const QMap<QString, QString>& properties) { events_.push_back({name, properties}); });
    }

    // Runs before every test and every data row. The environment is shared, so without this a
    // stored attribution or an event would carry over into the next test.
    void init()
    {
        Velmora::PersistStore::remove(ZarnUserSettingsEntry::onboardingAttribution);
        events_.clear();
    }

    // Draws

    void seededDrawsSplitAsWeighted_data()
    {
        // The weights, then the share of the draws expected for each design.
        QTest::addColumn<Weights>("weights");
        QTest::addColumn<double>("glass");
        QTest::addColumn<double>("bento");
        QTest::addColumn<double>("original");
        QTest::newRow("no weights") << Weights() << 0.5 << 0.5 << 0.0;
        QTest::newRow("empty map") << Weights(QMap<QString, double>{}) << 0.5 << 0.5 << 0.0;
        // The shares are weight by sum: 1 of 4 and 3 of 4.
        QTest::newRow("one to three") << Weights({{"glass", 1}, {"bento", 3}}) << 0.25 << 0.75 << 0.0;
        QTest::newRow("all three") << Weights({{"glass", 2}, {"bento", 1}, {"original", 1}}) << 0.5 << 0.25 << 0.25;
        // Zero, negative and not-a-number weights are all unusable. With none left, the draw falls
        // back to the even default split, as without weights.
        QTest::newRow("only unusable") << Weights({{"glass", 0}, {"bento", -1}, {"original", qQNaN()}}) << 0.5 << 0.5 << 0.0;
        // An infinite weight does not win every draw: it is dropped, and original is the only
        // candidate.
        QTest::newRow("infinite left out") << Weights({{"glass", qInf()}, {"original", 1}}) << 0.0 << 0.0 << 1.0;
        // The plain sum would be infinite and no number could be drawn below it; the weights have
        // to be scaled down first.
        QTest::newRow("sum overflows, scaled") << Weights({{"glass", kMax}, {"bento", kMax}}) << 0.5 << 0.5 << 0.0;
        // Scaled, the weights are 1, 1 and 0.5 with the sum 2.5, which gives 0.4, 0.4 and 0.2.
        QTest::newRow("sum overflows, ratio kept") << Weights({{"glass", kMax}, {"bento", kMax}, {"original", kMax / 2}})
                                                   << 0.4 << 0.4 << 0.2;
    }

    void seededDrawsSplitAsWeighted()
    {
        QFETCH(Weights, weights);
        QFETCH(double, glass);
        QFETCH(double, bento);
        QFETCH(double, original);
        // With 20000 draws the standard deviation of a share of one half is about 0.0035, so the
        // allowed 0.02 is more than five of them.
        constexpr int kCount = 20000;
        const auto counts = draws(weights, kCount, 20240506);
        // With this seed and count the shares stay well within two points.
        QVERIFY(qAbs(counts.value(OnboardingDesign::glass) / double(kCount) - glass) < 0.02);
        QVERIFY(qAbs(counts.value(OnboardingDesign::bento) / double(kCount) - bento) < 0.02);
        QVERIFY(qAbs(counts.value(OnboardingDesign::original) / double(kCount) - original) < 0.02);
        // A design with no share may not come up even once; the tolerance above would let some 400
        // draws pass.
        if (original == 0.0) QCOMPARE(counts.value(OnboardingDesign::original), 0);
    }

    void drawBoundaries()
    {
        // The weights lie end to end in the order of the candidates: glass takes 0 up to but not
        // including 1, bento 1 up to 4. So 0.999 is glass and exactly 1.0 is already bento.
        const Weights oneToThree({{"glass", 1}, {"bento", 3}});
        QCOMPARE(drawWith(oneToThree, 0.999), OnboardingDesign::glass);
        QCOMPARE(drawWith(oneToThree, 1.0), OnboardingDesign::bento);
        // A source that returns the excluded bound, or no number, gives the last candidate.
        QCOMPARE(drawWith(oneToThree, 4.0), OnboardingDesign::bento);
        QCOMPARE(drawWith(oneToThree, qQNaN()), OnboardingDesign::bento);
        // A zero weight and a name that is no design are both left out, so original takes the
        // whole range from 0 to 2. If "mosaic" counted, the range would go to 7.
        const Weights originalOnly({{"original", 2}, {"glass", 0}, {"mosaic", 5}});
        for (double number : {0.0, 1.0, 1.999}) QCOMPARE(drawWith(originalOnly, number), OnboardingDesign::original);

        // Records the upper bound that the number source is asked for. It has to be finite
        // although the weights overflow: 2.0 is the sum of both weights divided by kMax.
        double asked = 0;
        OnboardingDesigns::assign(Weights({{"glass", kMax}, {"bento", kMax}}), [&](double upper) {
            asked = upper;
            return 0.0;
        });
        QVERIFY(std::isfinite(asked));
        QCOMPARE(asked, 2.0);
    }

    void designCases()
    {
        // Original can be drawn but is not in the default split, so it comes up only when the
        // weights name it.
        QCOMPARE(OnboardingDesigns::assignable(), (QList{OnboardingDesign::glass, OnboardingDesign::bento, OnboardingDesign::original}));
        QCOMPARE(OnboardingDesigns::defaultSplit(), (QList{OnboardingDesign::glass, OnboardingDesign::bento}));
        // The raw text is what is stored and reported, so another spelling would not match
        // attributions already saved.
        QCOMPARE(toRaw(OnboardingVariant::intentPreview), QStringLiteral("intent_preview_v3"));
        // An earlier version's text is not read as the present one, and the case of the letters
        // counts.
        QVERIFY(!fromRaw<OnboardingVariant>(u"intent_preview_v2"));
        QVERIFY(!fromRaw<OnboardingDesign>(u"Glass"));
    }

    // Attribution and assignment records

    void attributionJsonForm()
    {
        // Begins with both optional values empty, then fills them in and checks the JSON and the
        // event properties both times.
        OnboardingAttribution attribution(QStringLiteral("intent_preview_v3"), QStringLiteral("C0FFEE00-0000-4000-8000-000000000001"),
                                          Platform::Timestamp::fromSecondsSince2001(736672089.25), std::nullopt, std::nullopt);
        // The bytes are compared whole, which fixes the order of the keys, the start as a number
        // of seconds since 2001, and that empty optional values leave no key, not even a null.
        QCOMPARE(toJSONData(attribution),
                 QByteArray(R"({"cohortID":"C0FFEE00-0000-4000-8000-000000000001","startedAt":736672089.25,"version":"intent_preview_v3"})"));
        // A stored attribution without a design counts as original, unlike no attribution at all,
        // which gives glass.
        QCOMPARE(attribution.design(), OnboardingDesign::original);
        // The start is given as text in whole seconds: 736672089.25 is 07:08:09 and a quarter, and
        // the quarter is dropped. Empty values are reported as "default" and "original" rather
        // than left out.
        QCOMPARE(attribution.properties(),
                 (QMap<QString, QString>{{"onboarding_version", "intent_preview_v3"},
                                         {"onboarding_cohort_id", "C0FFEE00-0000-4000-8000-000000000001"},
                                         {"onboarding_started_at", "2024-05-06T07:08:09Z"},
                                         {"onboarding_config", "default"},
                                         {"onboarding_design", "original"}}));

        attribution.flow = OnboardingFlowConfig(QStringLiteral("cfg"), QList<QString>{"live"}, std::nullopt);
        attribution.designID = QStringLiteral("bento");
        // The second choice does not replace the first, so the first intent stays search in the
        // JSON and in the properties.
        attribution.select(OnboardingIntent::search);
        attribution.select(OnboardingIntent::live);
        // Uses the flow set just above, which must be present here. The weight 1.5 is no whole
        // number, so a loss of the fraction would show.
        attribution.assignmentConfig = OnboardingAssignmentConfig{*attribution.flow, {{"bento", 1.5}}};
        const QJsonObject object = objectOf(toJSONData(attribution));
        QCOMPARE(object.value("firstIntent").toString(), QStringLiteral("search"));
        QCOMPARE(object.value("flow").toObject(), (QJsonObject{{"id", "cfg"}, {"intents", QJsonArray{"live"}}}));
        QCOMPARE(object.value("assignmentConfig").toObject().value("designWeights").toObject(), (QJsonObject{{"bento", 1.5}}));
        // Reading back what was written gives an equal attribution with all optional parts filled.
        QCOMPARE(fromJSONData<OnboardingAttribution>(toJSONData(attribution)), attribution);
        QCOMPARE(attribution.properties().value("onboarding_first_intent"), QStringLiteral("search"));
        QCOMPARE(attribution.properties().value("onboarding_config"), QStringLiteral("cfg"));
        QCOMPARE(attribution.properties().value("onboarding_design"), QStringLiteral("bento"));
    }

    // Each row is broken in one place, and the second column is the dotted path that the error
    // must name.
    void attributionDecodingFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        // The required members without braces, so that a row can add its broken member before
        // closing the object.
        const QByteArray base = R"("version":"v","cohortID":"c","startedAt":1)";
        QTest::newRow("unknown intent") << "{" + base + R"(,"firstIntent":"Search"})" << "firstIntent";
        QTest::newRow("no start") << QByteArray(R"({"version":"v","cohortID":"c"})") << "startedAt";
        // The event properties use this text form, but the stored form accepts only the number.
        QTest::newRow("start as text") << QByteArray(R"({"version":"v","cohortID":"c","startedAt":"2024-05-06T07:08:09Z"})")
                                       << "startedAt";
        // The flow inside is valid, so the absent weights are the only thing wrong.
        QTest::newRow("assignment without weights") << "{" + base + R"(,"assignmentConfig":{"flow":{"id":"d"}}})"
                                                    << "assignmentConfig.designWeights";
        QTest::newRow("flow without id") << "{" + base + R"(,"flow":{"intents":[]}})" << "flow.id";
    }

    void attributionDecodingFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            fromJSONData<OnboardingAttribution>(json);
            QFAIL("decoded a malformed attribution");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void assignmentFromRemoteConfig()
    {
        RemoteConfig remote;
        // Without remote weights, each design of the default split gets the weight 1.
        QCOMPARE(OnboardingAssignmentConfig::make(remote).designWeights, (QMap<QString, double>{{"glass", 1.0}, {"bento", 1.0}}));
        // Zero, negative, unknown and infinite: nothing usable is left, so the result is the same
        // as with no weights.
        remote.onboardingDesignWeights = QMap<QString, double>{{"glass", 0}, {"bento", -1}, {"mosaic", 4}, {"original", qInf()}};
        QCOMPARE(OnboardingAssignmentConfig::make(remote).designWeights, (QMap<QString, double>{{"glass", 1.0}, {"bento", 1.0}}));
        // Usable weights are kept as given, not scaled to a sum of 1; only the unknown name is
        // dropped.
        remote.onboardingDesignWeights = QMap<QString, double>{{"original", 2}, {"glass", 0.5}, {"mosaic", 4}};
        // The id goes through the same trimming as in the flow configuration.
        remote.onboardingConfigID = QStringLiteral("  spring  ");
        const auto assignment = OnboardingAssignmentConfig::make(remote);
        QCOMPARE(assignment.designWeights, (QMap<QString, double>{{"original", 2}, {"glass", 0.5}}));
        QCOMPARE(assignment.flow.id, QStringLiteral("spring"));
    }

    // Flow configuration

    void flowIdIsNormalised_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("absent") << std::optional<QString>() << "default";
        // White space alone counts as no id, tabs and line breaks included.
        QTest::newRow("spaces only") << std::optional<QString>("   \t\n ") << "default";
        QTest::newRow("trimmed") << std::optional<QString>("  abc \n") << "abc";
        // An id is cut to 36 characters, the length of a UUID in text.
        QTest::newRow("40 characters") << std::optional<QString>(QString(40, 'x')) << QString(36, 'x');
        // A flag is one character of two code points; 36 of them are kept whole.
        QString emoji;
        for (int i = 0; i < 40; ++i) emoji += QStringLiteral("\U0001F1E9\U0001F1EA");
        // Each of the two code points takes two UTF-16 units, so a flag takes four: 144 of the 160
        // units are kept. A cut at 36 units would leave only nine flags.
        QTest::newRow("grapheme clusters") << std::optional<QString>(emoji) << emoji.left(36 * 4);
    }

    void flowIdIsNormalised()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QString, normalised);
        // The id is checked twice, given directly and through the remote configuration, as both
        // ways must lead to the same id.
        QCOMPARE(OnboardingFlowConfig(id, std::nullopt, std::nullopt).id, normalised);
        RemoteConfig remote;
        remote.onboardingConfigID = id;
        QCOMPARE(remote.onboardingFlow().id, normalised);
    }

    // Trimming belongs to the constructor with separate values; decoding leaves the spaces in
    // place, so a stored configuration reads back equal to what was written. An empty list of
    // intents also stays distinct from an absent one.
    void flowDecodingKeepsValuesAsTheyAre()
    {
        const auto config = fromJSONData<OnboardingFlowConfig>(R"({"id":"  x  ","intents":[]})");
        QCOMPARE(config.id, QStringLiteral("  x  "));
        QCOMPARE(config.intents, std::optional(QList<QString>{}));
        // The built-in configuration holds nothing but its id, and the absent parts leave no key.
        QCOMPARE(toJSONData(OnboardingFlowConfig::builtIn()), QByteArray(R"({"id":"default"})"));
    }

    void flowChoices_data()
    {
        QTest::addColumn<std::optional<QList<QString>>>("intents");
        QTest::addColumn<QList<OnboardingIntent>>("choices");
        // Daily is not among the defaults, so it is offered only when the configuration names it.
        const QList<OnboardingIntent> defaults{OnboardingIntent::featured, OnboardingIntent::search, OnboardingIntent::live};
        // The order is that of the configuration: the second "daily" and the unknown name are
        // dropped, which leaves daily and live.
        QTest::newRow("repeats and unknown") << std::optional(QList<QString>{"daily", "live", "daily", "nope"})
                                             << QList{OnboardingIntent::daily, OnboardingIntent::live};
        // Letters must match in case, so "Daily" is unknown too, and a list with nothing usable
        // gives the defaults rather than no choice.
        QTest::newRow("only unknown") << std::optional(QList<QString>{"Daily", "x"}) << defaults;
        QTest::newRow("empty") << std::optional(QList<QString>{}) << defaults;
        QTest::newRow("absent") << std::optional<QList<QString>>() << defaults;
    }

    void flowChoices()
    {
        QFETCH(std::optional<QList<QString>>, intents);
        QFETCH(QList<OnboardingIntent>, choices);
        QCOMPARE(OnboardingFlowConfig(QStringLiteral("id"), intents, std::nullopt).choices(), choices);
    }

    void flowCollections()
    {
        // The empty text for daily counts as not configured and gives the built-in collection,
        // while live takes the configured "l1". Search has no collection, even though the
        // configuration names one.
        const OnboardingFlowConfig config(std::nullopt, std::nullopt,
                                          QMap<QString, QString>{{"daily", ""}, {"search", "s1"}, {"live", "l1"}});
        QCOMPARE(config.collectionID(OnboardingIntent::daily), std::optional<QString>("b4c17fc2-7664-4542-8015-7b1046056d9e"));
        QCOMPARE(config.collectionID(OnboardingIntent::search), std::optional<QString>());
        QCOMPARE(config.collectionID(OnboardingIntent::live), std::optional<QString>("l1"));
        QCOMPARE(OnboardingFlowConfig::builtIn().collectionID(OnboardingIntent::live),
                 std::optional<QString>("c42809cc-d5ea-4d6d-b5a4-6369b19f0212"));
        QCOMPARE(OnboardingIntents::allCases().size(), 4);
    }

    // Wallpaper pool and run

    void poolKeepsUsableWallpapers()
    {
        const QString video = QStringLiteral("https://cdn.example.test/v.mov");
        ZarnCollection collection{.id = "c", .name = "n"};
        // Most entries break one rule each. For any intent the thumbnail must be a web address
        // with a host, which leaves out 2, 3, 4 and 8; 4 fails because the scheme is compared in
        // lower case. The video and the identifier matter only for live, and the second entry with
        // id 1 is a repeat.
        collection.wallpapers = {
            wallpaper(1, "https://cdn.example.test/1.jpg", video, "L1"),
            wallpaper(2, "ftp://cdn.example.test/2.jpg", video, "L2"),
            wallpaper(3, "https:///3.jpg", video, "L3"),
            wallpaper(4, "HTTPS://cdn.example.test/4.jpg", video, "L4"),
            wallpaper(5, "http://cdn.example.test/5.jpg", video, ""),
            wallpaper(6, "http://cdn.example.test/6.jpg", std::nullopt, "L6"),
            wallpaper(7, "http://cdn.example.test/7.jpg", "file:///v.mov", "L7"),
            wallpaper(1, "https://cdn.example.test/1b.jpg", video, "L1b"),
            wallpaper(8, "not a url", video, "L8"),
            wallpaper(9, "https://cdn.example.test/9.jpg", video, "L9"),
        };
        auto ids = [](const QList<ZarnCollectionWallpaper>& list) {
            QList<qint64> result;
            for (const auto& item : list) result.push_back(item.id);
            return result;
        };
        // Live also needs a web address for the video and an identifier that is not empty. That
        // drops 5 with its empty identifier, 6 without a video and 7 with a file address; the
        // order stays that of the collection.
        QCOMPARE(ids(OnboardingWallpaperPool::wallpapers(collection, OnboardingIntent::live)), (QList<qint64>{1, 9}));
        // Other intents show only the picture, so 5, 6 and 7 are usable here.
        QCOMPARE(ids(OnboardingWallpaperPool::wallpapers(collection, OnboardingIntent::featured)), (QList<qint64>{1, 5, 6, 7, 9}));
        // Of two wallpapers with the same id the first is kept.
        QCOMPARE(OnboardingWallpaperPool::wallpapers(collection, OnboardingIntent::featured).first().mediumThumbnail,
                 QStringLiteral("https://cdn.example.test/1.jpg"));
    }

    // A run goes from action to guidance to completed. Each step returns whether it moved the run,
    // and a step out of turn returns false and leaves the stage alone.
    void runMovesOnlyForward()
    {
        OnboardingExperience live(OnboardingIntent::live);
        // Saving a still picture does not complete the live run, which waits for a saved Live
        // Photo.
        QVERIFY(!live.actionSucceeded(OnboardingExperience::Action::imageSaved));
        QCOMPARE(live.stage(), OnboardingExperience::Stage::action);
        // Setup cannot be confirmed before the action has succeeded.
        QVERIFY(!live.confirmSetup());
        QVERIFY(live.actionSucceeded(OnboardingExperience::Action::livePhotoSaved));
        QCOMPARE(live.stage(), OnboardingExperience::Stage::guidance);
        // A second report of the same success is refused, so a caller that acts on true does so
        // only once.
        QVERIFY(!live.actionSucceeded(OnboardingExperience::Action::livePhotoSaved));
        QVERIFY(live.confirmSetup());
        QCOMPARE(live.stage(), OnboardingExperience::Stage::completed);
        QVERIFY(!live.confirmSetup());

        // Each intent has its own action: a saved image is enough for search but not for daily,
        // which needs the daily wallpaper loaded.
        OnboardingExperience search(OnboardingIntent::search);
        QVERIFY(search.actionSucceeded(OnboardingExperience::Action::imageSaved));
        OnboardingExperience daily(OnboardingIntent::daily);
        QVERIFY(!daily.actionSucceeded(OnboardingExperience::Action::imageSaved));
        QVERIFY(daily.actionSucceeded(OnboardingExperience::Action::dailyWallpaperLoaded));
    }

    // Stored attribution and events

    void nothingStored()
    {
        QVERIFY(!OnboardingAnalytics::attribution());
        QCOMPARE(OnboardingAnalytics::design(), OnboardingDesign::glass);
        QCOMPARE(OnboardingAnalytics::flow(), OnboardingFlowConfig::builtIn());
        OnboardingAnalytics::select(OnboardingIntent::live);
        QVERIFY(events_.isEmpty());
        QVERIFY(!OnboardingAnalytics::attribution());
    }

    void unreadableStoredValuesCountAsNone()
    {
        // A text where bytes are expected, which counts as nothing stored.
        Velmora::PersistStore::set(ZarnUserSettingsEntry::onboardingAttribution, QStringLiteral("{}"));
        QVERIFY(!OnboardingAnalytics::attribution());
        // The three required members are there, but one unknown intent makes the whole record
        // unreadable.
        Velmora::PersistStore::set(ZarnUserSettingsEntry::onboardingAttribution,
                                   QByteArray(R"({"version":"v","cohortID":"c","startedAt":1,"firstIntent":"shopping"})"));
        QVERIFY(!OnboardingAnalytics::attribution());
        // The same record without the intent can be read. It names no design, so the result is
        // original and not the glass given when nothing is stored.
        Velmora::PersistStore::set(ZarnUserSettingsEntry::onboardingAttribution,
                                   QByteArray(R"({"version":"v","cohortID":"c","startedAt":1})"));
        QCOMPARE(OnboardingAnalytics::design(), OnboardingDesign::original);
    }

    // The first begin fetches the configuration, draws a design, stores the attribution and sends
    // one event. A later one fetches again, but with an unchanged configuration it leaves the
    // record as it is and sends nothing.
    void firstBeginCreatesOnceAndRepeatsChangeNothing()
    {
        int calls = 0;
        Platform::waitFor(OnboardingAnalytics::begin(yielding(RemoteConfig(), &calls)));
        QCOMPARE(calls, 1);
        const auto first = OnboardingAnalytics::attribution();
        QVERIFY(first);
        QCOMPARE(first->version, QStringLiteral("intent_preview_v3"));
        // A UUID in text without braces has 36 characters, and it is kept in upper case.
        QCOMPARE(first->cohortID.size(), 36);
        QCOMPARE(first->cohortID, first->cohortID.toUpper());
        // The draw here is truly random, so the test accepts either design of the default split.
        QVERIFY(first->designID == QStringLiteral("glass") || first->designID == QStringLiteral("bento"));
        QCOMPARE(first->flow, std::optional(OnboardingFlowConfig::builtIn()));
        QCOMPARE(events_.size(), 1);
        QCOMPARE(events_.first().name, QStringLiteral("onboarding_started"));
        QVERIFY(events_.first().properties.isEmpty());

        Platform::waitFor(OnboardingAnalytics::begin(yielding(RemoteConfig(), &calls)));
        QCOMPARE(calls, 2);
        // The whole record is compared, so a new cohort, a new start or another design would all
        // show.
        QCOMPARE(OnboardingAnalytics::attribution(), first);
        QCOMPARE(events_.size(), 1);
    }

    void laterBeginsUpdateFlowAndRedrawOnlyForNewWeights()
    {
        int calls = 0;
        RemoteConfig remote;
        // A single weight makes the first draw certain.
        remote.onboardingDesignWeights = QMap<QString, double>{{"bento", 1}};
        Platform::waitFor(OnboardingAnalytics::begin(yielding(remote, &calls)));
        const auto first = *OnboardingAnalytics::attribution();
        QCOMPARE(first.designID, std::optional<QString>("bento"));

        // A new flow keeps the design even though a draw would now differ.
        remote.onboardingConfigID = QStringLiteral("spring");
        remote.onboardingIntents = QList<QString>{"daily"};
        Platform::waitFor(OnboardingAnalytics::begin(yielding(remote, &calls)));
        auto second = *OnboardingAnalytics::attribution();
        QCOMPARE(second.designID, std::optional<QString>("bento"));
        QCOMPARE(second.flow->id, QStringLiteral("spring"));
        // The cohort and the start belong to the first begin and survive every later change of the
        // configuration.
        QCOMPARE(second.cohortID, first.cohortID);
        QCOMPARE(second.startedAt, first.startedAt);

        // Only now do the weights differ from the stored ones, so a new draw takes place, and
        // original is its only candidate.
        remote.onboardingDesignWeights = QMap<QString, double>{{"original", 1}};
        Platform::waitFor(OnboardingAnalytics::begin(yielding(remote, &calls)));
        QCOMPARE(OnboardingAnalytics::design(), OnboardingDesign::original);
        // The redraw keeps the flow, which the remote configuration still names.
        QCOMPARE(OnboardingAnalytics::flow().id, QStringLiteral("spring"));
        // Three begins, one event: a changed flow or design is not a new start.
        QCOMPARE(events_.size(), 1);
    }

    // An unreadable record counts as none, so begin creates a new one and sends the start event as
    // on a first run.
    void beginReplacesAnUnreadableAttribution()
    {
        Velmora::PersistStore::set(ZarnUserSettingsEntry::onboardingAttribution, QByteArray("not json"));
        int calls = 0;
        Platform::waitFor(OnboardingAnalytics::begin(yielding(RemoteConfig(), &calls)));
        QVERIFY(OnboardingAnalytics::attribution());
        QCOMPARE(events_.size(), 1);
    }

    void selectKeepsTheFirstIntent()
    {
        int calls = 0;
        Platform::waitFor(OnboardingAnalytics::begin(yielding(RemoteConfig(), &calls)));
        // Drops the start event, so that the counts below cover the selections only.
        events_.clear();
        OnboardingAnalytics::select(OnboardingIntent::search);
        OnboardingAnalytics::select(OnboardingIntent::live);
        QCOMPARE(events_.size(), 2);
        QCOMPARE(events_.last().name, QStringLiteral("onboarding_intent_selected"));
        // The event tells the present choice, live, while the attribution keeps the first one,
        // search.
        QCOMPARE(events_.last().properties, (QMap<QString, QString>{{"onboarding_intent", "live"}}));
        QCOMPARE(OnboardingAnalytics::attribution()->properties().value("onboarding_first_intent"), QStringLiteral("search"));
    }

    // Nothing is stored in this test: track sends its events without an attribution.
    void trackAddsIntentAndWallpaper()
    {
        // The wallpaper's number replaces the caller's value under the same key, so "42" wins over
        // "caller", and the other property passes through.
        OnboardingAnalytics::track(QStringLiteral("onboarding_wallpaper"), OnboardingIntent::daily, 42,
                                   {{"wallpaper_id", "caller"}, {"step", "2"}});
        // Without an intent and a wallpaper no property is added, not even an empty one.
        OnboardingAnalytics::track(QStringLiteral("onboarding_completed"));
        QCOMPARE(events_.size(), 2);
        QCOMPARE(events_.first().properties,
                 (QMap<QString, QString>{{"onboarding_intent", "daily"}, {"wallpaper_id", "42"}, {"step", "2"}}));
        QCOMPARE(events_.last().name, QStringLiteral("onboarding_completed"));
        QVERIFY(events_.last().properties.isEmpty());
    }

private:
    // One environment for the whole class, made before any test runs. What a test stores stays
    // until init removes it.
    ZarnTest::TestEnvironment environment_;
    // What the sender set in initTestCase has received since the last clearing, oldest first.
    QList<Event> events_;
};

ZARN_TEST_GUILESS_MAIN(OnboardingTest)
#include "tst_Onboarding.moc"
