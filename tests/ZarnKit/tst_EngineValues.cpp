// Display targets, wallpaper sources and rotation intervals.
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Mac/DisplayTarget.h"
#include "ZarnKit/Mac/WallpaperRotationInterval.h"
#include "ZarnKit/Mac/WallpaperSource.h"

#include <QtTest>

using namespace ZarnKit;

Q_DECLARE_METATYPE(ZarnKit::DisplayTarget)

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
};

QTEST_GUILESS_MAIN(EngineValuesTest)
#include "tst_EngineValues.moc"
