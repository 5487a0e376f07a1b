// Display targets, wallpaper sources, rotation intervals, history entries and
// settings routes.
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Mac/DisplayTarget.h"
#include "ZarnKit/Mac/MacSettingsRoute.h"
#include "ZarnKit/Mac/WallpaperHistoryEntry.h"
#include "ZarnKit/Mac/WallpaperRotationInterval.h"
#include "ZarnKit/Mac/WallpaperSource.h"

#include <QtTest>

using namespace ZarnKit;

Q_DECLARE_METATYPE(ZarnKit::DisplayTarget)
Q_DECLARE_METATYPE(ZarnKit::WallpaperHistoryEntry)
Q_DECLARE_METATYPE(std::optional<ZarnKit::MacSettingsRoute>)

namespace {
const QUuid kEntryId = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

WallpaperHistoryEntry historyEntry(std::optional<WallpaperSource> source, QUuid id = kEntryId)
{
    return WallpaperHistoryEntry(id, Platform::Timestamp::fromSecondsSince2001(787000000.25), source,
                                 WallpaperChangeTrigger::automatic, 4021,
                                 QStringLiteral("https://images.example/4021/full.jpg"),
                                 QStringLiteral("All Displays"), 1);
}
}  // namespace

class EngineValuesTest : public QObject {
    Q_OBJECT

private slots:
    void displayTargetJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<DisplayTarget>("target");
        QTest::newRow("all") << QByteArray(R"({"allDisplays":{}})") << DisplayTarget::allDisplays();
        QTest::newRow("main") << QByteArray(R"({"mainDisplay":{}})") << DisplayTarget::mainDisplay();
        QTest::newRow("one") << QByteArray(R"({"display":{"id":"37D8832A-2D66-02CA-B9F7-8F30A301B230","name":"DELL U2720Q"}})")
                             << DisplayTarget::display(QStringLiteral("37D8832A-2D66-02CA-B9F7-8F30A301B230"),
                                                       QStringLiteral("DELL U2720Q"));
    }

    void displayTargetJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(DisplayTarget, target);
        QCOMPARE(toJSONData(target), json);
        QCOMPARE(fromJSONData<DisplayTarget>(json), target);
    }

    void displayTargetLeniencies()
    {
        QCOMPARE(fromJSONData<DisplayTarget>(R"({"mainDisplay":{},"other":1})"), DisplayTarget::mainDisplay());
        QCOMPARE(fromJSONData<DisplayTarget>(R"({"allDisplays":{"x":1}})"), DisplayTarget::allDisplays());
        QCOMPARE(fromJSONData<DisplayTarget>(R"({"display":{"id":"a","name":"b","extra":0}})"),
                 DisplayTarget::display(QStringLiteral("a"), QStringLiteral("b")));
    }

    void displayTargetFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
        QTest::newRow("two cases") << QByteArray(R"({"allDisplays":{},"mainDisplay":{}})") << "" << keys;
        QTest::newRow("all three") << QByteArray(R"({"allDisplays":{},"mainDisplay":{},"display":{}})") << "" << keys;
        QTest::newRow("null counts as a key") << QByteArray(R"({"allDisplays":null,"mainDisplay":{}})") << "" << keys;
        QTest::newRow("none") << QByteArray(R"({"other":{}})") << "" << keys;
        QTest::newRow("empty") << QByteArray("{}") << "" << keys;
        QTest::newRow("display without name") << QByteArray(R"({"display":{"id":"a"}})") << "display.name"
                                              << "required key is missing";
        QTest::newRow("display id as number") << QByteArray(R"({"display":{"id":1,"name":"b"}})") << "display.id"
                                              << "expected a string, found a number";
        QTest::newRow("case value not an object") << QByteArray(R"({"mainDisplay":true})") << "mainDisplay"
                                                  << "expected an object, found a boolean";
    }

    void displayTargetFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        try {
            fromJSONData<DisplayTarget>(json);
            QFAIL("decoded a malformed display target");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), path);
            QCOMPARE(error.reason(), reason);
        }
    }

    void displayTargetIdentity()
    {
        const auto a = DisplayTarget::display(QStringLiteral("1"), QStringLiteral("Same"));
        const auto b = DisplayTarget::display(QStringLiteral("2"), QStringLiteral("Same"));
        const auto renamed = DisplayTarget::display(QStringLiteral("1"), QStringLiteral("Other"));
        QVERIFY(a != b);
        QVERIFY(a != renamed);
        QVERIFY(DisplayTarget::allDisplays() != DisplayTarget::mainDisplay());
        QCOMPARE(qHash(a), qHash(DisplayTarget::display(QStringLiteral("1"), QStringLiteral("Same"))));
        QVERIFY(qHash(a) != qHash(b));
        QCOMPARE(DisplayTarget::allDisplays().title(), QStringLiteral("All Displays"));
        QCOMPARE(DisplayTarget::mainDisplay().title(), QStringLiteral("Main Display"));
        QCOMPARE(renamed.title(), QStringLiteral("Other"));
    }

    void sources()
    {
        QCOMPARE(WallpaperSources::allCases(), (QList<WallpaperSource>{WallpaperSource::today, WallpaperSource::random}));
        QCOMPARE(title(WallpaperSource::today), QStringLiteral("Today"));
        QCOMPARE(title(WallpaperSource::random), QStringLiteral("Random"));
        QCOMPARE(toJSONData(WallpaperSource::random), QByteArray(R"("random")"));
        QCOMPARE(fromJSONData<WallpaperSource>(R"("today")"), WallpaperSource::today);
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<WallpaperSource>(R"("Today")"));
        QVERIFY(!fromRaw<WallpaperSource>(u"Random"));
    }

    void intervals_data()
    {
        QTest::addColumn<WallpaperRotationInterval>("interval");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("title");
        QTest::newRow("1") << WallpaperRotationInterval::oneHour << qint64(1) << 3600.0 << "Every Hour";
        QTest::newRow("3") << WallpaperRotationInterval::threeHours << qint64(3) << 10800.0 << "Every 3 Hours";
        QTest::newRow("6") << WallpaperRotationInterval::sixHours << qint64(6) << 21600.0 << "Every 6 Hours";
        QTest::newRow("12") << WallpaperRotationInterval::twelveHours << qint64(12) << 43200.0 << "Every 12 Hours";
        QTest::newRow("24") << WallpaperRotationInterval::daily << qint64(24) << 86400.0 << "Daily";
    }

    void intervals()
    {
        QFETCH(WallpaperRotationInterval, interval);
        QFETCH(qint64, raw);
        QFETCH(double, seconds);
        QFETCH(QString, title);
        QCOMPARE(toRawValue(interval), raw);
        QCOMPARE(fromRawValue<WallpaperRotationInterval>(raw), std::optional(interval));
        QCOMPARE(duration(interval), seconds);
        QCOMPARE(ZarnKit::title(interval), title);
        QCOMPARE(toJSONData(interval), QByteArray::number(raw));
        QCOMPARE(fromJSONData<WallpaperRotationInterval>(QByteArray::number(raw)), interval);
    }

    void unknownIntervalsAreRefused()
    {
        QVERIFY(!fromRawValue<WallpaperRotationInterval>(0));
        QVERIFY(!fromRawValue<WallpaperRotationInterval>(48));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<WallpaperRotationInterval>("2"));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<WallpaperRotationInterval>(R"("daily")"));
        QCOMPARE(WallpaperRotationIntervals::allCases().size(), 5);
    }

    void historyEntryJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<WallpaperHistoryEntry>("entry");
        QTest::addColumn<bool>("roundTrips");
        const QByteArray common = R"("date":787000000.25,"displayTargetTitle":"All Displays","failedDisplayCount":1,)"
                                  R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","imageUrl":"https://images.example/4021/full.jpg",)";
        QTest::newRow("with source") << "{" + common + R"("source":"random","trigger":"automatic","wallpaperID":4021})"
                                     << historyEntry(WallpaperSource::random) << true;
        QTest::newRow("without source") << "{" + common + R"("trigger":"automatic","wallpaperID":4021})"
                                        << historyEntry(std::nullopt) << true;
        QTest::newRow("null source") << "{" + common + R"("source":null,"trigger":"automatic","wallpaperID":4021})"
                                     << historyEntry(std::nullopt) << false;
        QTest::newRow("lower-case id") << QByteArray(common).replace("E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                                                                        "e621e1f8-c36c-495a-93fc-0c247a3e6e5f")
                                              .prepend("{")
                                              .append(R"("trigger":"automatic","wallpaperID":4021})")
                                       << historyEntry(std::nullopt) << false;
    }

    void historyEntryJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(WallpaperHistoryEntry, entry);
        QFETCH(bool, roundTrips);
        QCOMPARE(fromJSONData<WallpaperHistoryEntry>(json), entry);
        if (roundTrips) QCOMPARE(toJSONData(entry), json);
        QCOMPARE(fromJSONData<WallpaperHistoryEntry>(toJSONData(entry)), entry);
    }

    void historyEntryFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        const QByteArray valid = toJSONData(historyEntry(WallpaperSource::today));
        const auto without = [&](const char* key) {
            QJsonObject object = Platform::Json::parseObject(valid);
            object.remove(QLatin1String(key));
            return Platform::Json::serialize(object);
        };
        const auto with = [&](const char* key, const QJsonValue& value) {
            QJsonObject object = Platform::Json::parseObject(valid);
            object.insert(QLatin1String(key), value);
            return Platform::Json::serialize(object);
        };
        QTest::newRow("unknown trigger") << with("trigger", QStringLiteral("scheduled")) << "trigger";
        QTest::newRow("trigger in another case") << with("trigger", QStringLiteral("Manual")) << "trigger";
        QTest::newRow("unknown source") << with("source", QStringLiteral("favourite")) << "source";
        QTest::newRow("id not a uuid") << with("id", QStringLiteral("4021")) << "id";
        QTest::newRow("id in braces") << with("id", QStringLiteral("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")) << "id";
        QTest::newRow("date as text") << with("date", QStringLiteral("2025-12-09T10:00:00Z")) << "date";
        QTest::newRow("wallpaper id as text") << with("wallpaperID", QStringLiteral("4021")) << "wallpaperID";
        QTest::newRow("fractional failure count") << with("failedDisplayCount", 1.5) << "failedDisplayCount";
        QTest::newRow("null image url") << with("imageUrl", QJsonValue::Null) << "imageUrl";
        for (const char* key : {"id", "date", "trigger", "wallpaperID", "imageUrl", "displayTargetTitle", "failedDisplayCount"})
            QTest::addRow("missing %s", key) << without(key) << QString::fromLatin1(key);
    }

    void historyEntryFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            fromJSONData<WallpaperHistoryEntry>(json);
            QFAIL("decoded a malformed history entry");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
        // A list fails as a whole, naming the element.
        try {
            fromJSONData<QList<WallpaperHistoryEntry>>("[" + toJSONData(historyEntry(std::nullopt)) + "," + json + "]");
            QFAIL("decoded a list holding a malformed history entry");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), "[1]." + path);
        }
    }

    void historyEntryIdentity()
    {
        QVERIFY(historyEntry(WallpaperSource::today) != historyEntry(WallpaperSource::today, QUuid::createUuid()));
        QVERIFY(historyEntry(WallpaperSource::today) != historyEntry(std::nullopt));
        QCOMPARE(toRaw(WallpaperChangeTrigger::manual), QStringLiteral("manual"));
        QCOMPARE(fromRaw<WallpaperChangeTrigger>(u"automatic"), std::optional(WallpaperChangeTrigger::automatic));
        QVERIFY(!fromRaw<WallpaperChangeTrigger>(u"Automatic"));
    }

    void settingsRoutes()
    {
        const QList<MacSettingsRoute> routes = MacSettingsRoutes::allCases();
        QCOMPARE(routes, (QList<MacSettingsRoute>{MacSettingsRoute::root, MacSettingsRoute::about, MacSettingsRoute::login}));
        const QStringList urls{QStringLiteral("zarn://settings/"), QStringLiteral("zarn://settings/about"), QStringLiteral("zarn://settings/login")};
        const QStringList rawValues{QString(), QStringLiteral("about"), QStringLiteral("login")};
        for (qsizetype i = 0; i < routes.size(); ++i) {
            QCOMPARE(url(routes[i]).toString(QUrl::FullyEncoded), urls[i]);
            QCOMPARE(macSettingsRoute(url(routes[i])), std::optional(routes[i]));
            QCOMPARE(toRaw(routes[i]), rawValues[i]);
            QCOMPARE(fromRaw<MacSettingsRoute>(rawValues[i]), std::optional(routes[i]));
        }
        QCOMPARE(QSet<MacSettingsRoute>(routes.begin(), routes.end()).size(), 3);
    }

    void settingsRouteFromURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<MacSettingsRoute>>("route");
        const std::optional<MacSettingsRoute> none;

        QTest::newRow("no path") << QStringLiteral("zarn://settings") << std::optional(MacSettingsRoute::root);
        QTest::newRow("one slash") << QStringLiteral("zarn://settings/") << std::optional(MacSettingsRoute::root);
        QTest::newRow("capital scheme and host") << QStringLiteral("ZARN://SETTINGS/about") << std::optional(MacSettingsRoute::about);
        QTest::newRow("login") << QStringLiteral("zarn://settings/login") << std::optional(MacSettingsRoute::login);
        QTest::newRow("encoded letter") << QStringLiteral("zarn://settings/%61bout") << std::optional(MacSettingsRoute::about);
        QTest::newRow("capital path") << QStringLiteral("zarn://settings/About") << none;
        QTest::newRow("second slash") << QStringLiteral("zarn://settings/about/") << none;
        QTest::newRow("two slashes only") << QStringLiteral("zarn://settings//") << none;
        QTest::newRow("encoded slash") << QStringLiteral("zarn://settings/%2Fabout") << none;
        QTest::newRow("query") << QStringLiteral("zarn://settings/login?from=menu") << none;
        QTest::newRow("empty query") << QStringLiteral("zarn://settings/login?") << none;
        QTest::newRow("fragment") << QStringLiteral("zarn://settings/about#top") << none;
        QTest::newRow("port") << QStringLiteral("zarn://settings:8080/about") << none;
        QTest::newRow("user") << QStringLiteral("zarn://user@settings/about") << none;
        QTest::newRow("empty user") << QStringLiteral("zarn://@settings/about") << none;
        QTest::newRow("password") << QStringLiteral("zarn://:secret@settings/") << none;
        QTest::newRow("host open") << QStringLiteral("zarn://open/about") << none;
        QTest::newRow("no host") << QStringLiteral("zarn:///about") << none;
        QTest::newRow("no authority") << QStringLiteral("zarn:settings/about") << none;
        QTest::newRow("other scheme") << QStringLiteral("https://settings/about") << none;
        QTest::newRow("unparsable") << QStringLiteral("zarn://set tings/") << none;
    }

    void settingsRouteFromURL()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<MacSettingsRoute>, route);
        QCOMPARE(macSettingsRoute(QUrl(url, QUrl::StrictMode)), route);
    }
};

QTEST_GUILESS_MAIN(EngineValuesTest)
#include "tst_EngineValues.moc"
