/*
 * Checks how the legacy wallpaper, issue, tag and author records decode from JSON, and how result
 * pages are joined and tested for their end. The helpers in the unnamed namespace build JSON that
 * decodes; a test alters a field or two, runs the object through decoded, and compares the record
 * or expects a DecodingError. Three tests are table-driven: Qt Test calls the _data function
 * first, then the test once per row. The time zone is global to the process, so
 * issueDateInCurrentZone changes it only inside a TimeZoneScope.
 */
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/LegacyAPI/LegacyRecords.h"

#include "tests/support/GuardedTestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QtTest>

#include <ctime>

using namespace ZarnKit::Legacy;
using Platform::Timestamp;

namespace {

// createdAt is a QJsonValue, not a string, so that a row can put a number or null in its place.
// The other fields are fixed, which leaves created_at as the one reason a row can fail to decode.
QJsonObject wallpaperJson(const QJsonValue& createdAt)
{
    return {{"id", 1001},
            {"url", "https://img.example/1001.jpg"},
            {"large_thumbnail", "https://img.example/1001-l.jpg"},
            {"medium_thumbnail", "https://img.example/1001-m.jpg"},
            {"small_thumbnail", "https://img.example/1001-s.jpg"},
            {"created_at", createdAt},
            {"author", QJsonObject{{"id", 7}, {"name", "Ada"}, {"show_name", true}}}};
}

// Serializes the object to compact bytes first, so that a test starts from raw JSON text as
// fromJSONData takes it, not from a parsed object.
template <typename T>
T decoded(const QJsonObject& object)
{
    return ZarnKit::fromJSONData<T>(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The date has no time and no zone, so the instant it decodes to depends on the process's zone;
// see issueDateInCurrentZone.
QJsonObject issueJson(qint64 index)
{
    return {{"index", index}, {"date", "2024-05-01"}, {"wallpapers", QJsonArray{wallpaperJson("2024-05-01T08:00:00Z")}}};
}

// Builds the issues from JSON with just the index varying, so {1, 2} gives two issues that are
// otherwise alike.
SingleResult<HomeResult> page(std::optional<QString> previous, std::optional<QString> next, QList<qint64> issues)
{
    HomeResult result;
    for (const qint64 index : issues) result.issues << decoded<Issue>(issueJson(index));
    return {result, std::move(previous), std::move(next)};
}

// Sets the process's time zone for one scope.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const QByteArray& zone) : previous_(qgetenv("TZ"))
    {
        // tzset makes the C library read TZ again; changing the variable alone may leave the old
        // zone in use.
        qputenv("TZ", zone);
        tzset();
    }
    // Runs on an early return too, as when a QCOMPARE fails, so that later rows and tests do not
    // inherit the zone.
    ~TimeZoneScope()
    {
        qputenv("TZ", previous_);
        tzset();
    }

private:
    QByteArray previous_;
};

// 19844 days of 86400 seconds after the start of 1970.
constexpr qint64 kMay1At0000UTC = 1714521600;

}  // namespace

class LegacyRecordsTest : public QObject {
    Q_OBJECT
private slots:
    void createdAtForms_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<qint64>>("microseconds");  // none: the wallpaper does not decode
        const qint64 may1At0000 = kMay1At0000UTC * 1000000;
        // Eight in the morning at +08:00 is midnight UTC, so only the fraction is left over:
        // .123456 gives 123456 microseconds above may1At0000.
        QTest::newRow("six fractional digits") << QJsonValue("2024-05-01T08:00:00.123456+08:00")
                                               << std::optional(may1At0000 + 123456);
        QTest::newRow("whole seconds") << QJsonValue("2024-05-01T08:00:00+08:00") << std::optional(may1At0000);
        QTest::newRow("zone Z") << QJsonValue("2024-05-01T00:00:00.000001Z") << std::optional(may1At0000 + 1);
        // A bare number counts from 2001, hence the subtraction. The added 0.5 must survive as
        // 500000 microseconds.
        QTest::newRow("number, seconds since 2001")
            << QJsonValue(double(kMay1At0000UTC - Timestamp::kSecondsFrom1970To2001) + 0.5)
            << std::optional(may1At0000 + 500000);
        // From here on the optional is empty and the test expects a DecodingError. Three
        // fractional digits are refused although none and six are accepted, so the accepted forms
        // are narrower than ISO 8601.
        QTest::newRow("text in neither form") << QJsonValue("1 May 2024") << std::optional<qint64>();
        QTest::newRow("three fractional digits") << QJsonValue("2024-05-01T08:00:00.123+08:00") << std::optional<qint64>();
        QTest::newRow("no zone") << QJsonValue("2024-05-01T08:00:00") << std::optional<qint64>();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << std::optional<qint64>();
    }
    void createdAtForms()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<qint64>, microseconds);
        // Has to come before the decoding below, which throws for these rows.
        if (!microseconds) {
            QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, decoded<Wallpaper>(wallpaperJson(value)));
            return;
        }
        const Wallpaper wallpaper = decoded<Wallpaper>(wallpaperJson(value));
        QCOMPARE(wallpaper.createdAt.microsecondsSince1970(), *microseconds);
        // A cached copy reads back to the same instant and the same wallpaper.
        const Wallpaper again = ZarnKit::fromJSONData<Wallpaper>(ZarnKit::toJSONData(wallpaper));
        QCOMPARE(again.createdAt, wallpaper.createdAt);
        QVERIFY(again == wallpaper);
        QCOMPARE(qHash(again), qHash(wallpaper));
    }

    void dateMismatchText()
    {
        QCOMPARE(dateMismatchError("created_at", "1 May 2024").reason(),
                 QStringLiteral("Date string(1 May 2024) does not match format expected by formatter."));
    }

    void lenientAndStrictFields()
    {
        QJsonObject json = wallpaperJson("2024-05-01T08:00:00Z");
        // A number where text is expected: the field is dropped and the wallpaper still decodes.
        json.insert("device_url", 42);
        json.insert("author", QJsonObject{{"id", 7}, {"name", "Ada"}});  // no show_name
        const Wallpaper wallpaper = decoded<Wallpaper>(json);
        QCOMPARE(wallpaper.deviceURLString, std::nullopt);
        // An Author without show_name throws when decoded by itself, as shown below, so it is the
        // wallpaper that absorbs the error.
        QCOMPARE(wallpaper.author.has_value(), false);

        // A tag's author is strict.
        const QJsonObject tag{{"id", 1}, {"name", "Night"}, {"total", 0}, {"wallpapers", QJsonArray{}},
                              {"author", QJsonObject{{"id", 7}}}};
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, decoded<Tag>(tag));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, decoded<Author>({{"id", 7}}));

        // A missing name is allowed, and toZarnAuthor turns it into an empty string.
        const Author author = decoded<Author>({{"id", 7}, {"show_name", false}});
        QCOMPARE(author.toZarnAuthor().name, QString());
        QCOMPARE(author.toZarnAuthor().id, 7);
    }

    void equalWallpapersHashAlike()
    {
        const QJsonObject json = wallpaperJson("2024-05-01T08:00:00.123456+08:00");
        QVERIFY(decoded<Wallpaper>(json) == decoded<Wallpaper>(json));
        QCOMPARE(qHash(decoded<Wallpaper>(json)), qHash(decoded<Wallpaper>(json)));
        QJsonObject other = json;
        // Differs from json by 123456 microseconds alone, so equality has to look below whole
        // seconds.
        other.insert("created_at", "2024-05-01T08:00:00+08:00");
        QVERIFY(!(decoded<Wallpaper>(other) == decoded<Wallpaper>(json)));
    }

    void tagRoundTrip()
    {
        const QJsonObject json{{"id", 3},
                               {"name", "Night"},
                               {"total", 1},
                               {"wallpapers", QJsonArray{wallpaperJson("2024-05-01T08:00:00Z")}},
                               {"header_links", QJsonArray{QJsonObject{{"url", "https://a.example"}, {"title", "A"}}}},
                               {"random_shortcut_url", "https://s.example"}};
        const Tag tag = decoded<Tag>(json);
        const Tag again = ZarnKit::fromJSONData<Tag>(ZarnKit::toJSONData(tag));
        QCOMPARE(again.headerLinks, tag.headerLinks);
        QCOMPARE(again.randomShortcutURL, std::optional<QString>("https://s.example"));
        QVERIFY(again.wallpapers == tag.wallpapers);
        // The input has no description, and the key must be left out, not written as null.
        QVERIFY(!ZarnKit::toJSONData(tag).contains("\"description\""));
    }

    void issueDateInCurrentZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("seconds");
        // Tokyo's midnight comes nine hours before UTC's, at 15:00 UTC on 30 April. New York is on
        // daylight time in May, four hours behind, so its midnight is 04:00 UTC on 1 May.
        QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << kMay1At0000UTC - 9 * 3600;
        QTest::newRow("New York") << QByteArray("America/New_York") << kMay1At0000UTC + 4 * 3600;
    }
    void issueDateInCurrentZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, seconds);
        const TimeZoneScope scope(zone);
        QCOMPARE(decoded<Issue>(issueJson(1)).date, Timestamp::fromMicroseconds(seconds * 1000000));
    }

    void issueDateFallback()
    {
        QJsonObject json = issueJson(1);
        // A number in place of the text is read as seconds since 2001, and the zone plays no part.
        json.insert("date", double(kMay1At0000UTC - Timestamp::kSecondsFrom1970To2001));
        QCOMPARE(decoded<Issue>(json).date.secondsSince1970(), double(kMay1At0000UTC));
        json.insert("date", "May 1");
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, decoded<Issue>(json));
    }

    void finished_data()
    {
        QTest::addColumn<std::optional<QString>>("next");
        QTest::addColumn<QList<qint64>>("issues");
        QTest::addColumn<bool>("finished");
        QTest::newRow("issues and next") << std::optional<QString>("b") << QList<qint64>{1} << false;
        QTest::newRow("issues, no next") << std::optional<QString>() << QList<qint64>{1} << true;
        // An empty page ends the listing even when next is given.
        QTest::newRow("no issues, next") << std::optional<QString>("b") << QList<qint64>{} << true;
    }
    void finished()
    {
        QFETCH(std::optional<QString>, next);
        QFETCH(QList<qint64>, issues);
        QFETCH(bool, finished);
        QCOMPARE(page(std::nullopt, next, issues).finished(), finished);
    }

    void extending()
    {
        SingleResult<HomeResult> first = page(std::nullopt, "b", {1, 2});
        first.results.today = decoded<Wallpaper>(wallpaperJson("2024-05-01T08:00:00Z"));
        // The second page sets previous and recent to show that neither reaches the joined page,
        // which takes next from the second page and appends its issues to those of the first.
        SingleResult<HomeResult> second = page("a", "c", {3});
        second.results.recent = QList<Wallpaper>{};
        const SingleResult<HomeResult> joined = first.extending(second);
        QCOMPARE(joined.previous, std::nullopt);
        QCOMPARE(joined.next, std::optional<QString>("c"));
        QVERIFY(joined.results.today.has_value());
        QVERIFY(!joined.results.recent.has_value());
        QList<qint64> indexes;
        for (const Issue& issue : joined.results.issues) indexes << issue.index;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(indexes, (QList<qint64>{1, 2, 3}));
        QCOMPARE(first.results.issues.size(), 2);  // inputs unchanged
    }

    void envelopeNeedsResults()
    {
        // previous and next do not make up for missing results, while a missing next, below,
        // simply decodes to none.
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError,
                                 (decoded<SingleResult<HomeResult>>({{"previous", "a"}, {"next", "b"}})));
        const auto list = decoded<ListResult<TagLink>>({{"results", QJsonArray{QJsonObject{{"url", "u"}, {"title", "t"}}}}});
        QCOMPARE(list.results.size(), 1);
        QCOMPARE(list.next, std::nullopt);
    }
};

ZARN_TEST_GUILESS_MAIN(LegacyRecordsTest)
#include "tst_LegacyRecords.moc"
