// JSON and date helpers, the remote image resource and the preview flag.
#include "ZarnKit/DateHelpers.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/PreviewUtils.h"
#include "ZarnKit/ZarnRemoteResource.h"

#include <QtTest>

using Platform::Timestamp;
using namespace ZarnKit;

namespace {
// 2024-05-06T07:08:09Z
constexpr std::int64_t kReferenceSeconds = 1714979289;

Timestamp reference(std::int64_t extraMicroseconds = 0)
{
    return Timestamp::fromMicroseconds(kReferenceSeconds * 1000000 + extraMicroseconds);
}

// A record with one ISO date, as the newer catalogue API's records carry them.
struct Stamped {
    Timestamp at;
    std::optional<Timestamp> until;
    static Stamped fromJson(const Platform::Json::Reader& reader)
    {
        return {reader.required<Timestamp, ISO8601DateCodec>(QStringLiteral("at")),
                reader.optional<Timestamp, ISO8601DateCodec>(QStringLiteral("until"))};
    }
    QJsonObject toJson() const
    {
        return Platform::Json::Writer()
            .setWith<ISO8601DateCodec>(QStringLiteral("at"), at)
            .setWith<ISO8601DateCodec>(QStringLiteral("until"), until)
            .object();
    }
};
}  // namespace

class HelpersTest : public QObject {
    Q_OBJECT

private slots:
    void cacheKeyLeavesOutSignItems_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("one sign between others") << "https://img.example.test/a.jpg?a=1&sign=xyz&b=2"
                                                 << "https://img.example.test/a.jpg?a=1&b=2";
        QTest::newRow("several signs") << "https://img.example.test/a.jpg?sign=1&a=1&sign=2&b=2&sign"
                                       << "https://img.example.test/a.jpg?a=1&b=2";
        QTest::newRow("names compared exactly") << "https://img.example.test/a.jpg?Sign=1&signature=2&sign=3"
                                                << "https://img.example.test/a.jpg?Sign=1&signature=2";
        QTest::newRow("encoded name is still sign") << "https://img.example.test/a.jpg?%73ign=1&c=3"
                                                    << "https://img.example.test/a.jpg?c=3";
        QTest::newRow("no query") << "https://img.example.test/a.jpg" << "https://img.example.test/a.jpg";
        QTest::newRow("only signs keep an empty query") << "https://img.example.test/a.jpg?sign=1&sign=2"
                                                        << "https://img.example.test/a.jpg?";
        QTest::newRow("kept values stay encoded") << "https://img.example.test/a.jpg?q=a%26b&sign=z&r=%2F"
                                                  << "https://img.example.test/a.jpg?q=a%26b&r=%2F";
        QTest::newRow("fragment kept") << "https://img.example.test/a.jpg?sign=1&a=2#top"
                                       << "https://img.example.test/a.jpg?a=2#top";
    }

    void cacheKeyLeavesOutSignItems()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        const ZarnRemoteResource resource{QUrl(address)};
        QCOMPARE(resource.cacheKey(), key);
        QCOMPARE(resource.downloadURL(), QUrl(address));
    }

    void twoSignaturesShareOneKey()
    {
        const ZarnRemoteResource first(QUrl(QStringLiteral("https://img.example.test/1.jpg?w=10&sign=aaa")));
        const ZarnRemoteResource second(QUrl(QStringLiteral("https://img.example.test/1.jpg?w=10&sign=bbb")));
        const ZarnRemoteResource otherSize(QUrl(QStringLiteral("https://img.example.test/1.jpg?w=20&sign=aaa")));
        QCOMPARE(first.cacheKey(), second.cacheKey());
        QVERIFY(first.cacheKey() != otherSize.cacheKey());
    }

    void isoDatesAreRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("microseconds");
        QTest::newRow("milliseconds") << "2024-05-06T07:08:09.123Z" << qint64(123000);
        QTest::newRow("no fraction") << "2024-05-06T07:08:09Z" << qint64(0);
        QTest::newRow("one digit") << "2024-05-06T07:08:09.5Z" << qint64(500000);
        QTest::newRow("microseconds") << "2024-05-06T07:08:09.123456Z" << qint64(123456);
        QTest::newRow("more digits than kept") << "2024-05-06T07:08:09.1234569Z" << qint64(123456);
        QTest::newRow("offset without separator") << "2024-05-06T09:08:09+0200" << qint64(0);
        QTest::newRow("offset with separator") << "2024-05-06T02:08:09.123-05:00" << qint64(123000);
    }

    void isoDatesAreRead()
    {
        QFETCH(QString, text);
        QFETCH(qint64, microseconds);
        const Stamped stamped = fromJSONData<Stamped>(QStringLiteral("{\"at\":\"%1\"}").arg(text).toUtf8());
        QCOMPARE(stamped.at, reference(microseconds));
        QVERIFY(!stamped.until);
    }

    void isoDatesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no zone") << QByteArray(R"({"at":"2024-05-06T07:08:09"})");
        QTest::newRow("no zone with fraction") << QByteArray(R"({"at":"2024-05-06T07:08:09.123"})");
        QTest::newRow("day first") << QByteArray(R"({"at":"06/05/2024"})");
        QTest::newRow("date only") << QByteArray(R"({"at":"2024-05-06"})");
        QTest::newRow("empty fraction") << QByteArray(R"({"at":"2024-05-06T07:08:09.Z"})");
        QTest::newRow("no such day") << QByteArray(R"({"at":"2023-02-29T07:08:09Z"})");
        QTest::newRow("hour 24") << QByteArray(R"({"at":"2024-05-06T24:00:00Z"})");
        QTest::newRow("trailing text") << QByteArray(R"({"at":"2024-05-06T07:08:09Zx"})");
        QTest::newRow("space for T") << QByteArray(R"({"at":"2024-05-06 07:08:09Z"})");
        QTest::newRow("number") << QByteArray(R"({"at":736672089})");
    }

    void isoDatesAreRefused()
    {
        QFETCH(QByteArray, json);
        try {
            fromJSONData<Stamped>(json);
            QFAIL("decoded a date that is not an ISO 8601 date with a zone");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), QStringLiteral("at"));
        }
    }

    void isoDatesAreWrittenWithMillisecondsInUtc()
    {
        QCOMPARE(iso8601withFractionalSecondsString(reference(123999)), QStringLiteral("2024-05-06T07:08:09.123Z"));
        QCOMPARE(iso8601withFractionalSecondsString(reference()), QStringLiteral("2024-05-06T07:08:09.000Z"));
        QCOMPARE(ISO8601DateFormatter::iso8601().string(reference(999999)), QStringLiteral("2024-05-06T07:08:09Z"));
        // Before 1970 the fraction still counts forward from the whole second.
        QCOMPARE(iso8601withFractionalSecondsString(Timestamp::fromMicroseconds(-1000)),
                 QStringLiteral("1969-12-31T23:59:59.999Z"));
        const QByteArray json = toJSONData(Stamped{reference(42000), reference(-1)});
        QCOMPARE(json, QByteArray(R"({"at":"2024-05-06T07:08:09.042Z","until":"2024-05-06T07:08:08.999Z"})"));
    }

    void encodingThenDecodingKeepsTheMillisecond()
    {
        const Timestamp original = reference(987654);
        const Stamped back = fromJSONData<Stamped>(toJSONData(Stamped{original, std::nullopt}));
        QCOMPARE(back.at, reference(987000));
    }

    void formattersRequireTheirOwnForm()
    {
        const auto plain = ISO8601DateFormatter::iso8601();
        const auto fractional = ISO8601DateFormatter::iso8601withFractionalSeconds();
        QCOMPARE(plain.date(QStringLiteral("2024-05-06T07:08:09Z")), std::optional(reference()));
        QVERIFY(!plain.date(QStringLiteral("2024-05-06T07:08:09.123Z")));
        QCOMPARE(fractional.date(QStringLiteral("2024-05-06T07:08:09.123Z")), std::optional(reference(123000)));
        QVERIFY(!fractional.date(QStringLiteral("2024-05-06T07:08:09Z")));
    }

    void jsonDataOfPlainValues()
    {
        QCOMPARE(toJSONData(QList<QString>{QStringLiteral("a/b")}), QByteArray(R"(["a/b"])"));
        QCOMPARE(toJSONData(QStringLiteral("x")), QByteArray(R"("x")"));
        QCOMPARE(fromJSONData<qint64>("42"), qint64(42));
        // The default date form: seconds since 2001.
        QCOMPARE(toJSONData(Timestamp::fromSecondsSince2001(1.5)), QByteArray("1.5"));
        QCOMPARE(fromJSONData<Timestamp>("-0.25"), Timestamp::fromSecondsSince2001(-0.25));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::EncodingError, toJSONData(std::numeric_limits<double>::infinity()));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<qint64>("\"42\""));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<qint64>("{"));
    }

    void previewFlag_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("unset");
        QTest::addColumn<bool>("preview");
        QTest::newRow("one") << QByteArray("1") << false << true;
        QTest::newRow("true") << QByteArray("true") << false << false;
        QTest::newRow("one with space") << QByteArray(" 1") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
        QTest::newRow("unset") << QByteArray() << true << false;
    }

    void previewFlag()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, unset);
        QFETCH(bool, preview);
        if (unset) qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
        else qputenv("XCODE_RUNNING_FOR_PREVIEWS", value);
        QCOMPARE(PreviewUtils::isPreview(), preview);
        qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
    }
};

QTEST_GUILESS_MAIN(HelpersTest)
#include "tst_Helpers.moc"
