// JSON and date helpers, the remote image resource and the preview flag.
#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/DateHelpers.h"
#include "ZarnKit/DebugDescription.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/PreviewUtils.h"
#include "ZarnKit/ZarnRemoteResource.h"

#include "Platform/JsonUuid.h"
#include "Platform/UtcZone.h"

#include "tests/support/GuardedTestMain.h"

#include <QJsonDocument>
#include <QtTest>

using Platform::Timestamp;
using namespace ZarnKit;

namespace {
// 2024-05-06T07:08:09Z
constexpr std::int64_t kReferenceSeconds = 1714979289;

// The offset is added in microseconds and may be negative: reference(-1) is 07:08:08.999999, the
// last microsecond before the reference second. The product, about 1.7e15, fits a 64-bit integer.
Timestamp reference(std::int64_t extraMicroseconds = 0)
{
    return Timestamp::fromMicroseconds(kReferenceSeconds * 1000000 + extraMicroseconds);
}

// A record with one ISO date, as the newer catalogue API's records carry them.
struct Stamped {
    Timestamp at;
    // Empty when the record has no "until" key, so a reader of one date can be tested with the
    // same type as a record of two.
    std::optional<Timestamp> until;
    static Stamped fromJson(const Platform::Json::Reader& reader)
    {
        // The braces evaluate from left to right, so "at" is decoded before "until" and a bad "at"
        // is the error that reaches the caller. Both name the ISO codec explicitly, because a
        // Timestamp without one is read as a number of seconds since 2001.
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
// What Qt's own parser reads from `json`, an object or an array.
QJsonValue readByQt(const QByteArray& json)
{
    // A text Qt cannot parse gives a null document, which is not an object and so comes back as an
    // empty array rather than as an error. Callers must pass valid JSON, or the comparison is made
    // against that empty array.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// `json` as the reader reads it when it builds the value itself: beside an
// integer text below -2^63, which Qt would read as -2^63.
QJsonValue readByOwnBuild(const QByteArray& json)
{
    // The wide integer is element 0 and the wanted value element 1. The wrapper is an array and
    // not an object, so it adds nothing to the counts of objects and members that a caller may
    // take around this call.
    return Platform::Json::parseValue("[-99999999999999999999," + json + "]").toArray().at(1);
}
}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the ending then runs once for each row. QFETCH finds a
// column by the variable's name and type, so both must match the addColumn call.
class HelpersTest : public QObject {
    Q_OBJECT

private slots:
    void cacheKeyLeavesOutSignItems_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("one sign between others") << "https://img.example.test/a.jpg?a=1&sign=xyz&b=2"
                                                 << "https://img.example.test/a.jpg?a=1&b=2";
        // The last item is a bare "sign" without "=" or a value, and it is left out like the
        // others. The remaining items keep their order.
        QTest::newRow("several signs") << "https://img.example.test/a.jpg?sign=1&a=1&sign=2&b=2&sign"
                                       << "https://img.example.test/a.jpg?a=1&b=2";
        QTest::newRow("names compared exactly") << "https://img.example.test/a.jpg?Sign=1&signature=2&sign=3"
                                                << "https://img.example.test/a.jpg?Sign=1&signature=2";
        // %73 is the letter s, so names are compared after decoding, although the kept part of the
        // address is not rewritten.
        QTest::newRow("encoded name is still sign") << "https://img.example.test/a.jpg?%73ign=1&c=3"
                                                    << "https://img.example.test/a.jpg?c=3";
        QTest::newRow("no query") << "https://img.example.test/a.jpg" << "https://img.example.test/a.jpg";
        // The question mark stays when the last item goes, so this key differs from that of the
        // same address without a query.
        QTest::newRow("only signs keep an empty query") << "https://img.example.test/a.jpg?sign=1&sign=2"
                                                        << "https://img.example.test/a.jpg?";
        // %26 is an encoded "&". Decoding it while the key is built would split the one value
        // "a&b" into two items, so kept items have to be copied as they were written.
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
        // Only the key drops the signature. The address used for the download must still carry it,
        // unchanged.
        QCOMPARE(resource.downloadURL(), QUrl(address));
    }

    void twoSignaturesShareOneKey()
    {
        // The same image signed twice must hit one cache entry, while another width is another
        // image and needs its own.
        const ZarnRemoteResource first(QUrl(QStringLiteral("https://img.example.test/1.jpg?w=10&sign=aaa")));
        const ZarnRemoteResource second(QUrl(QStringLiteral("https://img.example.test/1.jpg?w=10&sign=bbb")));
        const ZarnRemoteResource otherSize(QUrl(QStringLiteral("https://img.example.test/1.jpg?w=20&sign=aaa")));
        QCOMPARE(first.cacheKey(), second.cacheKey());
        QVERIFY(first.cacheKey() != otherSize.cacheKey());
    }

    void isoDatesAreRead_data()
    {
        QTest::addColumn<QString>("text");
        // The column holds what the text adds to the reference second, not a full time stamp.
        QTest::addColumn<qint64>("microseconds");
        QTest::newRow("milliseconds") << "2024-05-06T07:08:09.123Z" << qint64(123000);
        QTest::newRow("no fraction") << "2024-05-06T07:08:09Z" << qint64(0);
        QTest::newRow("one digit") << "2024-05-06T07:08:09.5Z" << qint64(500000);
        QTest::newRow("microseconds") << "2024-05-06T07:08:09.123456Z" << qint64(123456);
        // The seventh digit is cut off, not rounded: .1234569 gives 123456 microseconds, where
        // rounding would give 123457.
        QTest::newRow("more digits than kept") << "2024-05-06T07:08:09.1234569Z" << qint64(123456);
        // 09:08:09 at two hours ahead of UTC is 07:08:09 UTC, the reference second. The next row
        // reaches it from the other side: 02:08:09 plus five hours.
        QTest::newRow("offset without separator") << "2024-05-06T09:08:09+0200" << qint64(0);
        QTest::newRow("offset with separator") << "2024-05-06T02:08:09.123-05:00" << qint64(123000);
    }

    void isoDatesAreRead()
    {
        QFETCH(QString, text);
        QFETCH(qint64, microseconds);
        const Stamped stamped = fromJSONData<Stamped>(QStringLiteral("{\"at\":\"%1\"}").arg(text).toUtf8());
        QCOMPARE(stamped.at, reference(microseconds));
        // A missing optional date reads as empty and does not raise an error.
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
        // 2023 is not a leap year, so 29 February must be refused and not carried over into 1
        // March.
        QTest::newRow("no such day") << QByteArray(R"({"at":"2023-02-29T07:08:09Z"})");
        QTest::newRow("hour 24") << QByteArray(R"({"at":"2024-05-06T24:00:00Z"})");
        QTest::newRow("trailing text") << QByteArray(R"({"at":"2024-05-06T07:08:09Zx"})");
        QTest::newRow("space for T") << QByteArray(R"({"at":"2024-05-06 07:08:09Z"})");
        // 736672089 is the reference second counted from 2001, the default date form. The ISO
        // codec must not fall back to that form, even though the number would give a plausible
        // date.
        QTest::newRow("number") << QByteArray(R"({"at":736672089})");
    }

    void isoDatesAreRefused()
    {
        QFETCH(QByteArray, json);
        try {
            fromJSONData<Stamped>(json);
            // Reached only if decoding did not throw. The catch takes DecodingError alone, so an
            // exception of another type would not pass for a proper refusal.
            QFAIL("decoded a date that is not an ISO 8601 date with a zone");
        } catch (const Platform::Json::DecodingError& error) {
            // The path names the member that failed, which shows that the error comes from the
            // date and not from the text around it.
            QCOMPARE(error.path(), QStringLiteral("at"));
        }
    }

    void isoDatesAreWrittenWithMillisecondsInUtc()
    {
        // Digits beyond the millisecond are cut: 123999 microseconds is written as .123, not .124.
        QCOMPARE(iso8601withFractionalSecondsString(reference(123999)), QStringLiteral("2024-05-06T07:08:09.123Z"));
        QCOMPARE(iso8601withFractionalSecondsString(reference()), QStringLiteral("2024-05-06T07:08:09.000Z"));
        // The form without a fraction cuts as well, so 999999 microseconds past :09 still reads
        // :09. Rounding up would name a second that has not begun.
        QCOMPARE(ISO8601DateFormatter::iso8601().string(reference(999999)), QStringLiteral("2024-05-06T07:08:09Z"));
        // Before 1970 the fraction still counts forward from the whole second.
        QCOMPARE(iso8601withFractionalSecondsString(Timestamp::fromMicroseconds(-1000)),
                 QStringLiteral("1969-12-31T23:59:59.999Z"));
        // reference(-1) is one microsecond before the reference second, so the cut goes down to
        // 08.999 and does not snap to 09.000.
        const QByteArray json = toJSONData(Stamped{reference(42000), reference(-1)});
        QCOMPARE(json, QByteArray(R"({"at":"2024-05-06T07:08:09.042Z","until":"2024-05-06T07:08:08.999Z"})"));
    }

    void encodingThenDecodingKeepsTheMillisecond()
    {
        // Writing keeps three digits of the fraction, so 987654 microseconds come back as 987000.
        // A date that must survive a round trip exactly has to be a whole number of milliseconds.
        const Timestamp original = reference(987654);
        const Stamped back = fromJSONData<Stamped>(toJSONData(Stamped{original, std::nullopt}));
        QCOMPARE(back.at, reference(987000));
    }

    void formattersRequireTheirOwnForm()
    {
        // Each formatter accepts one form only, unlike the codec used by Stamped, which reads
        // texts both with and without a fraction.
        const auto plain = ISO8601DateFormatter::iso8601();
        const auto fractional = ISO8601DateFormatter::iso8601withFractionalSeconds();
        QCOMPARE(plain.date(QStringLiteral("2024-05-06T07:08:09Z")), std::optional(reference()));
        QVERIFY(!plain.date(QStringLiteral("2024-05-06T07:08:09.123Z")));
        QCOMPARE(fractional.date(QStringLiteral("2024-05-06T07:08:09.123Z")), std::optional(reference(123000)));
        QVERIFY(!fractional.date(QStringLiteral("2024-05-06T07:08:09Z")));
    }

    void jsonDataOfPlainValues()
    {
        // The slash is written as it is. JSON also allows it as "\/", and a change to that form
        // would alter the bytes without altering the value.
        QCOMPARE(toJSONData(QList<QString>{QStringLiteral("a/b")}), QByteArray(R"(["a/b"])"));
        QCOMPARE(toJSONData(QStringLiteral("x")), QByteArray(R"("x")"));
        QCOMPARE(fromJSONData<qint64>("42"), qint64(42));
        // The default date form: seconds since 2001.
        QCOMPARE(toJSONData(Timestamp::fromSecondsSince2001(1.5)), QByteArray("1.5"));
        // 0.25 has an exact binary form, so the two dates can be compared without a tolerance.
        QCOMPARE(fromJSONData<Timestamp>("-0.25"), Timestamp::fromSecondsSince2001(-0.25));
        // JSON has no notation for infinity, so encoding must throw instead of writing a text that
        // no reader accepts.
        QVERIFY_THROWS_EXCEPTION(Platform::Json::EncodingError, toJSONData(std::numeric_limits<double>::infinity()));
        // A text of digits is not turned into a number; the quotes make it a string, whatever it
        // holds.
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<qint64>("\"42\""));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<qint64>("{"));
    }

    void jsonIsExactlyOneValue_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("number") << QByteArray("42") << QJsonValue(42);
        QTest::newRow("whitespace around") << QByteArray(" \t\r\n\"x\" \n") << QJsonValue(QStringLiteral("x"));
        QTest::newRow("false") << QByteArray("false") << QJsonValue(false);
        QTest::newRow("null") << QByteArray("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("array") << QByteArray("[1, [], {}]") << QJsonValue(QJsonArray{1, QJsonArray(), QJsonObject()});
        // Equal keys are not an error; the value read last replaces the one before it.
        QTest::newRow("later key wins") << QByteArray(R"({"a":1,"a":2})") << QJsonValue(QJsonObject{{QStringLiteral("a"), 2}});
        QTest::newRow("escapes") << QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\"")
                                 << QJsonValue(QStringLiteral("\"\\/\b\f\n\r\t\u00e9\U0001F600"));
        QTest::newRow("UTF-8") << QByteArray("\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"") << QJsonValue(QStringLiteral("\u00e9\u20ac\U0001F600"));
        // A number too small for a double becomes zero, whereas one that is too large, such as
        // 1e400, is refused in jsonThatIsNotOneValueIsRefused.
        QTest::newRow("underflow is zero") << QByteArray("1e-400") << QJsonValue(0.0);
        // A negative integer text beyond 64 bits makes the reader build the value itself.
        QTest::newRow("everything beside a wide integer")
            << QByteArray("[-99999999999999999999, \"a\\n\\u00e9\\ud83d\\ude00\xc3\xa9\", {\"k\":1, \"k\":[true, null]}, 1.5, -0.0, 1e2, 9223372036854775807]")
            << QJsonValue(QJsonArray{-1e20, QStringLiteral("a\n\u00e9\U0001F600\u00e9"),
                                     QJsonObject{{QStringLiteral("k"), QJsonArray{true, QJsonValue::Null}}}, 1.5, 0, 100,
                                     std::numeric_limits<qint64>::max()});
    }

    void jsonIsExactlyOneValue()
    {
        QFETCH(QByteArray, json);
        QFETCH(QJsonValue, value);
        QCOMPARE(fromJSONData<QJsonValue>(json), value);
    }

    // U+FEFF is a character like any other inside a text, whether the reader
    // builds the value itself (a wide integer beside it) or not.
    void byteOrderMarksInTextsAreKept_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        const QString bom(QChar(0xFEFF));
        // Each case is added twice: once as the only element and once after the wide integer,
        // which sends the reader down its own building pass. The tag keeps the names of the two
        // rows apart.
        for (const char* beside : {"", "-99999999999999999999, "}) {
            const QByteArray tag = *beside ? " beside a wide integer" : "";
            const auto row = [&](const char* name, const QByteArray& inner, const QString& text) {
                // The text is wrapped as ["..."] or [-99999999999999999999, "..."], so it is the
                // last element either way.
                QTest::newRow((QByteArray(name) + tag).constData()) << "[" + QByteArray(beside) + "\"" + inner + "\"]" << text;
            };
            // The bytes EF BB BF are U+FEFF in UTF-8. A C++ hex escape runs on over following hex
            // digits, so the letter after \xBF must not be one of a to f; v ends the escape.
            row("at the start", "\xEF\xBB\xBFv", bom + "v");
            row("twice at the start", "\xEF\xBB\xBF\xEF\xBB\xBF", bom + bom);
            row("alone", "\xEF\xBB\xBF", bom);
            row("after an escape", "\\n\xEF\xBB\xBF", "\n" + bom);
            row("in the middle", "a\xEF\xBB\xBF", "a" + bom);
            // Here the mark arrives as the six characters of a JSON escape and not as raw bytes,
            // and must give the same text.
            row("escaped", "\\ufeffv", bom + "v");
        }
    }

    void byteOrderMarksInTextsAreKept()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        // last() finds the text in both kinds of row, with or without the integer before it.
        const QJsonArray array = fromJSONData<QJsonValue>(json).toArray();
        QCOMPARE(array.last().toString(), text);
        // Written and read again, the text is the same.
        QCOMPARE(fromJSONData<QJsonValue>(toJSONData(QJsonValue(array))).toArray().last().toString(), text);
    }

    void aMemberNameWithAByteOrderMarkIsOneKey_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("alone") << QByteArray("{\"\xEF\xBB\xBFk\":1}");
        // The wide integer is a member of the same object, so the object itself is built by the
        // reader's own pass.
        QTest::newRow("beside a wide integer") << QByteArray("{\"\xEF\xBB\xBFk\":1,\"w\":-99999999999999999999}");
    }

    void aMemberNameWithAByteOrderMarkIsOneKey()
    {
        QFETCH(QByteArray, json);
        const QJsonObject object = fromJSONData<QJsonValue>(json).toObject();
        const QString key = QString(QChar(0xFEFF)) + QStringLiteral("k");
        // Listing and lookup are checked separately. A name stored in a form that lookup does not
        // match would appear in keys() and still not be found, so every listed name is also looked
        // up.
        QVERIFY(object.keys().contains(key));
        for (const QString& listed : object.keys()) QVERIFY2(object.contains(listed), qPrintable(listed));
        QCOMPARE(object.value(key), QJsonValue(1));
        // The bare name must be absent; finding it would mean that the mark had been dropped from
        // the key.
        QVERIFY(!object.contains(QStringLiteral("k")));
    }

    // Of equal member names the last one is kept, as Qt's own parser keeps
    // it, also where the reader builds the value itself.
    void equalKeysKeepWhatQtKeeps_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("twice") << QByteArray(R"({"a":1,"a":2})");
        QTest::newRow("three times") << QByteArray(R"({"a":1,"a":2,"a":3})");
        QTest::newRow("another member between") << QByteArray(R"({"a":1,"b":0,"a":2})");
        // The result is a = 4 and b = 5: each name takes its own last value, however the names
        // alternate.
        QTest::newRow("interleaved") << QByteArray(R"({"b":1,"a":2,"b":3,"a":4,"b":5})");
        QTest::newRow("in descending order") << QByteArray(R"({"c":1,"b":2,"a":3,"c":4,"b":5,"a":6})");
        // The later null is a value too, so the member stays, holding null, and does not fall back
        // to 1.
        QTest::newRow("a later null") << QByteArray(R"({"a":1,"a":null})");
        // The later value replaces the earlier one whole, even when its type differs; nothing is
        // merged.
        QTest::newRow("an object, then an array") << QByteArray(R"({"a":{"x":1},"a":[2]})");
        QTest::newRow("inside an array") << QByteArray(R"([{"k":1,"k":2},{"k":3}])");
        // The second "o" replaces the first with everything in it, leaving {"o":{"j":5,"k":6}}.
        // Within it the same rule applies to "k".
        QTest::newRow("nested") << QByteArray(R"({"o":{"k":1,"k":{"k":2,"k":3}},"o":{"k":4,"j":5,"k":6}})");
        QTest::newRow("a name beyond the BMP") << QByteArray("{\"\xF0\x9F\x98\x80\":1,\"\xF0\x9F\x98\x80\":3}");
        // Two different names: the one with the mark ends as 3, and the plain k keeps 2.
        QTest::newRow("a raw U+FEFF in a name") << QByteArray("{\"\xEF\xBB\xBFk\":1,\"k\":2,\"\xEF\xBB\xBFk\":3}");
    }

    void equalKeysKeepWhatQtKeeps()
    {
        QFETCH(QByteArray, json);
        // Qt 6.4 keeps an escaped U+FEFF, not a raw one at the start of a name.
        const QJsonValue expected = readByQt(QByteArray(json).replace("\xEF\xBB\xBF", "\\ufeff"));
        // The same bytes are checked on both ways through the reader: on their own first, then
        // beside the wide integer. Both must agree with Qt.
        QCOMPARE(Platform::Json::parseValue(json), expected);
        QCOMPARE(readByOwnBuild(json), expected);
    }

    void objectsAreBuiltWithoutMovingTheirMembers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("members");
        const auto object = [](const QList<int>& keys) {
            QByteArray text = "{";
            // The size is 1 while only the opening brace is there, so the first member gets no
            // comma. Each value equals its key, which makes a value stored under the wrong name
            // show up in the comparison.
            for (const int key : keys) text += (text.size() > 1 ? ",\"" : "\"") + QByteArray::number(key) + "\":" + QByteArray::number(key);
            return text + "}";
        };
        QList<int> ascending, descending, shuffled, twice;
        // All keys have five digits, so their order as texts is the same as their order as
        // numbers, and "ascending" and "descending" hold for the sorted object too.
        for (int key = 10000; key < 12000; ++key) ascending.append(key);
        for (int key = 11999; key >= 10000; --key) descending.append(key);
        // 7919 and 2000 have no common factor, so i * 7919 % 2000 takes each value from 0 to 1999
        // exactly once. The keys begin 10000, 11919, 11838. With a factor in common, keys would
        // repeat and the row would hold fewer than 2000 members.
        for (int i = 0; i < 2000; ++i) shuffled.append(10000 + (i * 7919) % 2000);
        twice = descending + descending;
        QTest::newRow("ascending") << object(ascending) << qint64(2000);
        QTest::newRow("descending") << object(descending) << qint64(2000);
        QTest::newRow("shuffled") << object(shuffled) << qint64(2000);
        // The text has 4000 pairs but the object keeps 2000 members, and the count expected is
        // that of the members kept.
        QTest::newRow("each key twice") << object(twice) << qint64(2000);
        QTest::newRow("objects in an array") << "[" + object(descending) + "," + object(descending) + "]" << qint64(4000);
        // Twice 2000 members inside, plus "z" and "a" in the outer object, make 4002. The outer
        // names are in descending order as well.
        QTest::newRow("nested") << R"({"z":)" + object(descending) + R"(,"a":)" + object(descending) + "}" << qint64(4002);
    }

    // The reader's own pass places every member after those already in its
    // object: an answer of many members in descending order, which would move
    // all members for each one placed in front, reads in the time of one
    // Qt reads (bench/APIDecodeBench.cpp, descending_members).
    void objectsAreBuiltWithoutMovingTheirMembers()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, members);
        // The counts run on from earlier reads, so only the difference between two snapshots
        // belongs to this one. Nothing else may use the reader between them.
        const Platform::Json::Detail::OwnBuildCounts before = Platform::Json::Detail::ownBuildCounts();
        const QJsonValue value = readByOwnBuild(json);
        const Platform::Json::Detail::OwnBuildCounts after = Platform::Json::Detail::ownBuildCounts();
        // Counting braces in the text is enough because no name or value in these rows contains
        // one.
        QCOMPARE(after.objects - before.objects, qint64(json.count('{')));
        QCOMPARE(after.members - before.members, members);
        // This is the point of the test: not one member was put before another already in its
        // object, whatever order the keys came in.
        QCOMPARE(after.placedInFront, before.placedInFront);
        QCOMPARE(value, readByQt(json));
    }

    void uuidsAreTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::newRow("upper case") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" << true;
        QTest::newRow("lower case") << "e621e1f8-c36c-495a-93fc-0c247a3e6e5f" << true;
        // A pattern ending in $ can also match just before a final newline, so this row makes sure
        // that the whole text is compared.
        QTest::newRow("a final newline") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n" << false;
        QTest::newRow("a leading newline") << "\nE621E1F8-C36C-495A-93FC-0C247A3E6E5F" << false;
        // QUuid::fromString itself takes the braces, so the reader has to be stricter than Qt
        // here.
        QTest::newRow("braces") << "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}" << false;
        QTest::newRow("a final space") << "E621E1F8-C36C-495A-93FC-0C247A3E6E5F " << false;
    }

    void uuidsAreTheWholeText()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        const QJsonObject object{{QStringLiteral("id"), text}};
        try {
            const QUuid id = Platform::Json::Reader(object).required<QUuid>(QStringLiteral("id"));
            // A row that should be refused fails here if reading succeeds, and a row that should
            // be read fails in the catch below, with the reader's reason as the message.
            QVERIFY(read);
            QCOMPARE(id, QUuid::fromString(text));
        } catch (const Platform::Json::DecodingError& error) {
            QVERIFY2(!read, qPrintable(error.reason()));
        }
    }

    void jsonThatIsNotOneValueIsRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Counted from 0, the offset is where the reader gives up: the first thing that does not
        // belong, or the length of the text if it ends too early.
        QTest::addColumn<int>("offset");
        // The 1 is a whole value by itself, so the comma at offset 1 is already too much.
        QTest::newRow("a second member after a number") << QByteArray(R"(1,"w":2)") << 1;
        QTest::newRow("a second member after a text") << QByteArray(R"("today","v":"random")") << 7;
        QTest::newRow("two values") << QByteArray("1 2") << 2;
        QTest::newRow("closing what was never opened") << QByteArray("1}") << 1;
        QTest::newRow("text after an object") << QByteArray(R"({"a":1}x)") << 7;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("only whitespace") << QByteArray("  ") << 2;
        QTest::newRow("comma before the end of an array") << QByteArray("[1,]") << 3;
        QTest::newRow("comma before the end of an object") << QByteArray(R"({"a":1,})") << 7;
        QTest::newRow("unterminated array") << QByteArray("[1") << 2;
        QTest::newRow("name without quotes") << QByteArray("{a:1}") << 1;
        // The 0 is a complete number, so the digit after it counts as text following the value, at
        // offset 1.
        QTest::newRow("leading zero") << QByteArray("01") << 1;
        QTest::newRow("bare fraction") << QByteArray(".5") << 0;
        QTest::newRow("plus sign") << QByteArray("+1") << 0;
        QTest::newRow("exponent without digits") << QByteArray("1e") << 2;
        // An error about a number as a whole points to its first character, here the 1 after the
        // bracket, not to the place where it grew too large.
        QTest::newRow("too large for a double") << QByteArray("[1e400]") << 1;
        QTest::newRow("not a word of JSON") << QByteArray("nul") << 0;
        // The offset is that of the opening quote, not of the end of the text where the closing
        // quote is missed.
        QTest::newRow("unterminated string") << QByteArray("[\"abc") << 1;
        QTest::newRow("control character") << QByteArray("\"a\tb\"") << 2;
        QTest::newRow("unknown escape") << QByteArray("\"a\\x\"") << 2;
        QTest::newRow("lone low surrogate") << QByteArray("\"\\udc00\"") << 1;
        QTest::newRow("high surrogate alone") << QByteArray("\"\\ud83dx\"") << 1;
        QTest::newRow("cut UTF-8") << QByteArray("\"\xc3\"") << 1;
        // C0 AF would spell "/" in two bytes where one is enough. UTF-8 forbids such forms, as it
        // forbids the encoded surrogate U+D800 in the next row.
        QTest::newRow("overlong UTF-8") << QByteArray("\"\xc0\xaf\"") << 1;
        QTest::newRow("UTF-8 surrogate") << QByteArray("\"\xed\xa0\x80\"") << 1;
        // Offset 512 is the 513th bracket. The limit on depth must stop the reader there, before
        // the missing closing brackets matter.
        QTest::newRow("too deep") << QByteArray(600, '[') << 512;
    }

    void jsonThatIsNotOneValueIsRefused()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, offset);
        try {
            const QJsonValue value = fromJSONData<QJsonValue>(json);
            QFAIL(qPrintable(QStringLiteral("decoded %1").arg(QString::fromUtf8(toJSONData(value)))));
        } catch (const Platform::Json::DecodingError& error) {
            // The space before "at" and the closing bracket after the number pin the offset down
            // whole, so 1 cannot match a reason that says 11.
            QVERIFY2(error.reason().endsWith(QStringLiteral(" at offset %1)").arg(offset)), qPrintable(error.reason()));
        }
    }

    void integersKeepTheirRange_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fits");
        // Not looked at where fits is false; the 0 in those rows only fills the column.
        QTest::addColumn<qint64>("value");
        QTest::newRow("largest") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        // This is 2^53 + 1, which no double can hold. Read by way of a double it would become
        // 9007199254740992.
        QTest::newRow("exact beyond doubles") << QByteArray("9007199254740993") << true << qint64(9007199254740993);
        // What counts is whether the value is whole, not how it is spelled, so 1e3 and -2.0 are
        // integers too.
        QTest::newRow("whole with an exponent") << QByteArray("1e3") << true << qint64(1000);
        QTest::newRow("whole with a fraction") << QByteArray("-2.0") << true << qint64(-2);
        QTest::newRow("one above") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("one below") << QByteArray("-9223372036854775809") << false << qint64(0);
        // As a double this text rounds to exactly -2^63, which would look like the smallest
        // integer. The reader must therefore judge the range by the text and not by the rounded
        // value.
        QTest::newRow("below, rounding to the smallest") << QByteArray("-9223372036854776000") << false << qint64(0);
        QTest::newRow("far below") << QByteArray("-99999999999999999999") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
    }

    void integersKeepTheirRange()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fits);
        QFETCH(qint64, value);
        if (fits) {
            QCOMPARE(fromJSONData<qint64>(json), value);
            // The number is read again inside an array, since an element has to keep its exact
            // value just as a number standing alone does.
            QCOMPARE(fromJSONData<QList<qint64>>("[" + json + "]"), QList<qint64>{value});
        } else {
            QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<qint64>(json));
            QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<QList<qint64>>("[" + json + "]"));
        }
        // Every one of them is still a number.
        QCOMPARE(fromJSONData<double>(json), json.toDouble());
    }

    void farDatesStopAtTheLimits_data()
    {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        // The dates are computed here, while the table is filled; the test itself only compares
        // two integers.
        const auto us = [](Timestamp date) { return qint64(date.microsecondsSince1970()); };
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("seconds since 1970, far future") << us(Timestamp::fromSecondsSince1970(1e300)) << kMax;
        QTest::newRow("seconds since 1970, far past") << us(Timestamp::fromSecondsSince1970(-1e300)) << kMin;
        // 9223372036854.775807 is the largest microsecond count in seconds, and 978307200 is the
        // distance from 1970 to 2001. The extra second is far more than the rounding of a double
        // of this size, about 0.002, so the sum surely lies beyond the limit.
        QTest::newRow("seconds since 2001, just past the top")
            << us(Timestamp::fromSecondsSince2001(9223372036854.775807 - 978307200.0 + 1.0)) << kMax;
        QTest::newRow("seconds since 2001, far future") << us(Timestamp::fromSecondsSince2001(1e300)) << kMax;
        QTest::newRow("seconds since 2001, far past") << us(Timestamp::fromSecondsSince2001(-1e300)) << kMin;
        // The date is valid for Qt, which counts milliseconds. Turning it into microseconds
        // multiplies by 1000, and that is the step that would overflow.
        QTest::newRow("date time, far future") << us(Timestamp::fromDateTime(QDateTime::fromMSecsSinceEpoch(kMax, Platform::utc())))
                                               << kMax;
        QTest::newRow("date time, far past") << us(Timestamp::fromDateTime(QDateTime::fromMSecsSinceEpoch(kMin, Platform::utc())))
                                             << kMin;
        QTest::newRow("adding seconds to the last") << us(Timestamp::max().addingSeconds(7776000)) << kMax;
        // Only 10 microseconds are left before the limit and a second adds 1000000, so the sum has
        // to stop at the limit instead of wrapping round to a negative count.
        QTest::newRow("adding seconds near the last") << us(Timestamp::fromMicroseconds(kMax - 10).addingSeconds(1)) << kMax;
        QTest::newRow("taking seconds from the first") << us(Timestamp::min().addingSeconds(-1)) << kMin;
        QTest::newRow("adding microseconds") << us(Timestamp::max().addingMicroseconds(1)) << kMax;
        QTest::newRow("taking microseconds") << us(Timestamp::min().addingMicroseconds(-1)) << kMin;
        QTest::newRow("JSON date") << us(fromJSONData<Timestamp>("1e300")) << kMax;
        // A quarter of a second before 2001 is 978307199.75 seconds after 1970, which shows that
        // the limits leave ordinary dates alone.
        QTest::newRow("in range is untouched") << us(Timestamp::fromSecondsSince2001(-0.25)) << qint64(978307199750000);
    }

    void farDatesStopAtTheLimits()
    {
        QFETCH(qint64, microseconds);
        QFETCH(qint64, expected);
        QCOMPARE(microseconds, expected);
    }

    void limitsConvertBack()
    {
        // The largest count is about 9.22e15 milliseconds, beyond the 8.64e15 compared here, so
        // the conversion must neither wrap nor stop short of it.
        QVERIFY(Timestamp::max().toDateTime() > QDateTime::fromMSecsSinceEpoch(8640000000000000, Platform::utc()));
        QVERIFY(Timestamp::min().toDateTime().isValid());
        QVERIFY(Timestamp::min().toDateTime() < QDateTime::fromMSecsSinceEpoch(-8640000000000000, Platform::utc()));
        QVERIFY(Timestamp::min().secondsSince2001() < -9.2e12);
        QVERIFY(Timestamp::max().secondsSince2001() > 9.2e12);
        // The way back through QDateTime may lose the part below a millisecond, so the check asks
        // only that the date is still far in the future and not that it is equal.
        QVERIFY(Timestamp::fromDateTime(Timestamp::max().toDateTime()) > Timestamp::now().addingSeconds(1e12));
    }

    // Swift's description of a Double: plain decimal with a fractional digit from
    // 1e-4 up to 2^53, exponent form beyond.
    void floatingPointTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0.0";
        // Zero and negative zero compare equal as numbers, so the sign has to be taken from the
        // value's sign bit and not from a test for less than zero.
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("twelve and a half") << 12.5 << "12.5";
        QTest::newRow("one") << 1.0 << "1.0";
        QTest::newRow("a tenth") << 0.1 << "0.1";
        QTest::newRow("a third") << 1.0 / 3 << "0.3333333333333333";
        QTest::newRow("100000") << 100000.0 << "100000.0";
        QTest::newRow("negative million") << -1e6 << "-1000000.0";
        QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
        QTest::newRow("2^53") << 9007199254740992.0 << "9007199254740992.0";
        // The next double after 2^53, since they lie 2 apart from there on. The row above shows
        // that 2^53 itself still takes the plain form.
        QTest::newRow("above 2^53") << 9007199254740994.0 << "9.007199254740994e+15";
        QTest::newRow("1e16") << 1e16 << "1e+16";
        QTest::newRow("1e300") << 1e300 << "1e+300";
        QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
        QTest::newRow("0.0001") << 0.0001 << "0.0001";
        QTest::newRow("0.00012") << 0.00012 << "0.00012";
        QTest::newRow("negative 0.0001") << -0.0001 << "-0.0001";
        // The lower limit works the same way: 0.0001 is plain, anything smaller takes an exponent
        // of at least two digits.
        QTest::newRow("just below 0.0001") << 0.0000999 << "9.99e-05";
        QTest::newRow("0.00001") << 0.00001 << "1e-05";
        QTest::newRow("smallest") << 5e-324 << "5e-324";
        // The text has just as many digits as are needed to read the same double back.
        QTest::newRow("time stamp") << 1714979289.123456 << "1714979289.123456";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "nan";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "inf";
        QTest::newRow("negative infinity") << -std::numeric_limits<double>::infinity() << "-inf";
    }

    void floatingPointTexts()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // Analytics and debug descriptions each have their own function for this; the two must
        // give the same text for every row.
        QCOMPARE(ZarnAnalytics::floatingText(value), text);
        QCOMPARE(DebugDescription::number(value), text);
    }

    void previewFlag_data()
    {
        QTest::addColumn<QByteArray>("value");
        // An empty value and a missing variable look alike in the first column, so this one tells
        // them apart.
        QTest::addColumn<bool>("unset");
        QTest::addColumn<bool>("preview");
        QTest::newRow("one") << QByteArray("1") << false << true;
        QTest::newRow("true") << QByteArray("true") << false << false;
        // The value is compared exactly, without trimming: only "1" turns the preview on, and
        // "true" does not.
        QTest::newRow("one with space") << QByteArray(" 1") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
        QTest::newRow("unset") << QByteArray() << true << false;
    }

    void previewFlag()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, unset);
        QFETCH(bool, preview);
        // Each row sets or removes the variable before asking, so no row depends on what an
        // earlier one left behind.
        if (unset) qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
        else qputenv("XCODE_RUNNING_FOR_PREVIEWS", value);
        QCOMPARE(PreviewUtils::isPreview(), preview);
        // The environment belongs to the whole process, so the variable is removed again for
        // whatever runs next.
        qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
    }
};

// The moc file is included after this because the class with Q_OBJECT is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
ZARN_TEST_GUILESS_MAIN(HelpersTest)
#include "tst_Helpers.moc"
