// The newer API's browse records in their JSON forms: explore page, collections
// list, tags, search results and the automation configuration.
#include "ZarnKit/API/AutomationConfig.h"
#include "ZarnKit/API/CollectionListResponse.h"
#include "ZarnKit/API/ExploreResponse.h"
#include "ZarnKit/API/JSONCoding.h"
#include "ZarnKit/API/ZarnTag.h"
#include "ZarnKit/API/ZarnWallpaperSearch.h"

#include "tests/support/GuardedTestMain.h"

#include <QLocale>
#include <QTimeZone>
#include <QtTest>

#include <concepts>
#include <ctime>

using namespace ZarnKit;
using Platform::Json::DecodingError;

// Records of the same shape stay apart.
static_assert(!std::equality_comparable_with<ExploreCollectionWallpaper, ExploreTagWallpaper>);
// These fail at compile time if the two preview types become comparable, for example through a
// shared base with its own operator==.
static_assert(!std::equality_comparable_with<CollectionPreviewWallpaper, ZarnTagPreviewWallpaper>);
// Collections sections have no equality, while tag sections do; the ordering and hash checks near
// the end of the test class rely on the latter.
static_assert(!std::equality_comparable<ExploreCollectionsSection>);
static_assert(std::equality_comparable<ExploreTagSection>);

namespace {
// Complete, valid fragments from which the rows are assembled, so that a failing row is wrong in
// one place only.
const QByteArray kWallpaper = R"({"id":1,"mediumThumbnail":"m1","livePhotoVideo":"v1","identifier":"i1"})";
const QByteArray kAuthor = R"({"id":7,"name":"Ada","showName":true})";

// Builds one section, not a page; explore() wraps it. `extra` is placed inside the wallpaper
// object right after the date, so it must be empty or begin with a comma, as in `,"author":null`.
QByteArray today(const QByteArray& extra = {})
{
    return R"({"type":"today","data":[{"id":1,"issueId":9,"largeThumbnail":"l1","date":"2024-05-04")" + extra + "}]}";
}

// Takes the sections already joined by commas. Their order sets the index in a failure path: the
// second one is content[1].
QByteArray explore(const QByteArray& sections) { return R"({"id":"e1","content":[)" + sections + "]}"; }

// A page with one collections section holding one collection, so its fields fail under
// content[0].data[0]. Unlike in today(), the comma is already there: `fields` must not be empty
// nor start with one.
QByteArray exploreCollection(const QByteArray& fields)
{
    return explore(R"({"type":"collections","id":"s","title":"t","data":[{"id":"c","name":"n",)" + fields + "}]}");
}

// The previews are already filled in, so `fields` only has to supply the count, the style and
// whatever the row is about. It must not be empty, because a comma precedes it.
QByteArray listCard(const QByteArray& fields)
{
    return R"({"hasMore":false,"collections":[{"id":"c","name":"n","previewWallpapers":[],)" + fields + "}]}";
}

QByteArray tagPage(const QByteArray& tag) { return R"({"hasMore":true,"tags":[)" + tag + "]}"; }

// Holds the three numbers only. `items` is required and has to come from `fields`, unless its
// absence is what the row tests.
QByteArray searchPage(const QByteArray& fields) { return R"({"total":7,"page":1,"pageSize":20,)" + fields + "}"; }

const QByteArray kShortcut = R"({"icon":"i","title":"t","description":"d","color":"#fff","link":"l"})";
const QByteArray kScenario = R"({"image":"i","title":"t","link":"https://example.test/s"})";

// Decodes `json` as T. A case that must fail names the failing key path and a
// part of the reason; one that decodes is encoded and decoded again, gives the
// same JSON, and leaves out `notEncoded`.
template <typename T>
void checkCase()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, failurePath);
    QFETCH(QString, failureReason);
    QFETCH(QString, notEncoded);
    // Tests for null and not for empty: decodes() stores a null QString, while fails() always
    // stores a real path.
    if (failurePath.isNull()) {
        const T value = decodeJSON<T>(json, JSONDecoder::pipeline);
        const QByteArray encoded = Platform::Json::serialize(value.toJson());
        // Compares the first encoding with a second one made from it, not with the row's own text.
        // Unknown keys and nulls may thus disappear in the first step, but after that nothing may
        // change.
        QCOMPARE(Platform::Json::serialize(decodeJSON<T>(encoded, JSONDecoder::pipeline).toJson()), encoded);
        // Looks for the quoted name anywhere in the encoded text. The key must therefore not occur
        // at another level of the record, nor as a string value.
        if (!notEncoded.isEmpty()) QVERIFY2(!encoded.contains('"' + notEncoded.toUtf8() + '"'), encoded.constData());
        return;
    }
    try {
        decodeJSON<T>(json, JSONDecoder::pipeline);
        // Reached only if decoding succeeded, in which case the catch block below would not run
        // and the row would pass unnoticed.
        QFAIL("the record must not decode");
    } catch (const DecodingError& error) {
        // The path must match in full, including indices, which pins the failure to the intended
        // field and not to an earlier one.
        QCOMPARE(error.path(), failurePath);
        // Every string contains the empty string, so rows that give "" as the reason check the
        // path alone.
        QVERIFY2(error.reason().contains(failureReason), qPrintable(error.reason()));
    }
}

// The order here must match the order in which decodes() and fails() stream their values.
void addColumns()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("failurePath");  // null: decodes
    QTest::addColumn<QString>("failureReason");
    QTest::addColumn<QString>("notEncoded");
}

// The null path marks the row as one that must decode. `notEncoded` names a key that is in the
// input but has to be gone after encoding.
void decodes(const char* name, const QByteArray& json, const QString& notEncoded = {})
{
    QTest::newRow(name) << json << QString() << QString() << notEncoded;
}

void fails(const char* name, const QByteArray& json, const char* path, const char* reason)
{
    QTest::newRow(name) << json << QString::fromUtf8(path) << QString::fromUtf8(reason) << QString();
}

// Runs `body` with the process's time zone set to `zone`.
class TimeZoneScope {
public:
    // A TZ that is unset and one that is set but empty both read as an empty value, so `had_`
    // records the difference for the destructor.
    explicit TimeZoneScope(const QByteArray& zone) : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library read TZ again; without it, local time conversions could go on using
        // the zone from before.
        tzset();
    }
    ~TimeZoneScope()
    {
        // A variable that wasn't set before is removed again, since an empty TZ is not the same as
        // none. The zone applies to the whole process, so leaving it changed would affect later
        // tests.
        if (had_) qputenv("TZ", saved_);
        else qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray saved_;
    bool had_;
};
}  // namespace

// The first five pairs of slots put JSON rows into a common table and run checkCase() on their
// record type. The later slots build records directly and check single rules, such as dates,
// thumbnails and links.
class BrowseRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void explorePage_data()
    {
        addColumns();
        // The part that collection and tag sections have in common; the rows put the type in front
        // and close the object.
        const QByteArray titled = R"("id":"s","title":"t","data":[)" + kWallpaper + "]";
        // Also fills the optional fields, among them moreLink, author, identifier and
        // livePhotoVideo, so the round trip covers them together.
        decodes("every section type",
                explore(today(R"(,"identifier":"x","author":)" + kAuthor + R"(,"livePhotoVideo":"v")") + "," +
                        R"({"type":"collections","id":"s","title":"t","moreLink":"zarn://c","data":[{"id":"c","name":"n","totalWallpapersCount":"12","previewWallpapers":[)" +
                        kWallpaper + R"(],"author":)" + kAuthor + R"(,"style":"fan"}]},)" + R"({"type":"collection",)" +
                        titled + R"(},{"type":"tag",)" + titled + R"(},)" +
                        R"({"type":"tags","id":"s","title":"t","data":[{"id":3,"name":"Lake","thumbnail":"t3"}]})"));
        decodes("empty content and empty today", explore(R"({"type":"today","data":[]})"));
        decodes("unknown keys ignored", explore(R"({"type":"tag","id":"s","title":"t","data":[],"extra":1})"), "extra");
        // For an optional field null means the same as absent, and encoding leaves the key out
        // instead of writing null.
        decodes("moreLink null", explore(R"({"type":"tag","id":"s","title":"t","moreLink":null,"data":[]})"), "moreLink");
        decodes("today author null", explore(today(R"(,"author":null)")), "author");
        // The valid section in front moves the unknown one to index 1. One unknown type fails the
        // entire page; it is not skipped.
        fails("unknown type", explore(today() + R"(,{"type":"banner","id":"s","title":"t","data":[]})"), "content[1]",
              "Unknown section type: banner");
        fails("type is case-sensitive", explore(R"({"type":"Today","data":[]})"), "content[0]",
              "Unknown section type: Today");
        fails("section without type", explore(R"({"data":[]})"), "content[0].type", "missing");
        // A section's fields stand beside its type, so `data` inside a nested object is not found
        // and is reported as missing at section level.
        fails("payload nested", explore(R"({"type":"today","payload":{"data":[]}})"), "content[0].data", "missing");
        fails("titled section without title", explore(R"({"type":"tag","id":"s","data":[]})"), "content[0].title",
              "missing");
        fails("response without id", R"({"content":[]})", "id", "missing");
        fails("today date a number",
              explore(R"({"type":"today","data":[{"id":1,"issueId":9,"largeThumbnail":"l","date":20240504}]})"),
              "content[0].data[0].date", "");
        fails("today author lacks showName", explore(today(R"(,"author":{"id":7,"name":"Ada"})")),
              "content[0].data[0].author.showName", "missing");
        fails("style grid", exploreCollection(R"("style":"grid")"), "content[0].data[0].style", "grid");
        // "name2" only fills the place where exploreCollection() needs a field. As an unknown key
        // it is ignored, which leaves the missing style as the failure.
        fails("no style", exploreCollection(R"("name2":"x")"), "content[0].data[0].style", "missing");
        // On the explore page the count is text, so the number 12 is refused; the collections list
        // below has it the other way round.
        fails("count as a number", exploreCollection(R"("style":"fan","totalWallpapersCount":12)"),
              "content[0].data[0].totalWallpapersCount", "");
        fails("tag id as text", explore(R"({"type":"tags","id":"s","title":"t","data":[{"id":"3","name":"n","thumbnail":"t"}]})"),
              "content[0].data[0].id", "");
    }
    void explorePage() { checkCase<ExploreResponse>(); }

    void collectionsList_data()
    {
        addColumns();
        decodes("card with author and previews",
                R"({"hasMore":true,"collections":[{"id":"c","name":"n","totalWallpapersCount":1234,"previewWallpapers":[{"id":1,"mediumThumbnail":"m","livePhotoVideo":"v"}],"style":"fan","author":)" +
                    kAuthor + "}]}");
        decodes("empty page", R"({"collections":[],"hasMore":false})");
        // Covers two rules in one row, but only the dropped `author` is checked by name.
        decodes("author null, unknown keys", listCard(R"("totalWallpapersCount":0,"style":"fan","author":null,"x":1)"), "author");
        // This record wants the count as a number, and "12" in quotes is not converted.
        fails("count as text", listCard(R"("totalWallpapersCount":"12","style":"fan")"), "collections[0].totalWallpapersCount", "");
        fails("count missing", listCard(R"("style":"fan")"), "collections[0].totalWallpapersCount", "missing");
        fails("style grid", listCard(R"("totalWallpapersCount":1,"style":"grid")"), "collections[0].style", "grid");
        fails("author lacks name", listCard(R"("totalWallpapersCount":1,"style":"fan","author":{"id":1,"showName":true})"),
              "collections[0].author.name", "missing");
        fails("no hasMore", R"({"collections":[]})", "hasMore", "missing");
    }
    void collectionsList() { checkCase<CollectionListResponse>(); }

    void tags_data()
    {
        addColumns();
        decodes("tag with previews",
                tagPage(R"({"id":3,"name":"Lake","smallThumbnail":"s","previewWallpapers":[{"id":1,"mediumThumbnail":"m","livePhotoVideo":"v"}]})"));
        decodes("empty page", R"({"tags":[],"hasMore":false})");
        // A preview without a video is valid; the null is dropped on encoding like other optional
        // fields.
        decodes("livePhotoVideo null",
                tagPage(R"({"id":3,"name":"n","smallThumbnail":"s","previewWallpapers":[{"id":1,"mediumThumbnail":"m","livePhotoVideo":null}]})"),
                "livePhotoVideo");
        fails("no smallThumbnail", tagPage(R"({"id":3,"name":"n","previewWallpapers":[]})"), "tags[0].smallThumbnail", "missing");
        // The list of previews may be empty but not absent, as the row above it shows for the
        // thumbnail.
        fails("no previewWallpapers", tagPage(R"({"id":3,"name":"n","smallThumbnail":"s"})"), "tags[0].previewWallpapers",
              "missing");
        fails("id as text", tagPage(R"({"id":"3","name":"n","smallThumbnail":"s","previewWallpapers":[]})"), "tags[0].id", "");
    }
    void tags() { checkCase<ZarnTagResponse>(); }

    void search_data()
    {
        addColumns();
        decodes("every field",
                searchPage(R"("items":[{"id":1,"meta":{"description":"Lake"},"mediumThumbnail":"m","deviceImageUrl":"d","livePhotoVideo":"v","identifier":"i"}],"mode":"keyword","effectiveMode":"keyword","degraded":true)"));
        // mode, effectiveMode and degraded may all be missing, whereas `items` must be there even
        // when it is empty.
        decodes("no report fields, empty items", searchPage(R"("items":[])"), "mode");
        decodes("degraded null", searchPage(R"("items":[],"degraded":null)"), "degraded");
        decodes("meta null", searchPage(R"("items":[{"id":1,"mediumThumbnail":"m","meta":null}])"), "meta");
        fails("no items", searchPage(R"("mode":"keyword")"), "items", "missing");
        fails("item without mediumThumbnail", searchPage(R"("items":[{"id":1}])"), "items[0].mediumThumbnail", "missing");
        // Written out in full because searchPage() always puts a numeric total in front.
        fails("total as text", R"({"total":"7","page":1,"pageSize":20,"items":[]})", "total", "");
    }
    void search() { checkCase<ZarnWallpaperSearchResponse>(); }

    void automation_data()
    {
        addColumns();
        decodes("two of each", R"({"shortcuts":[)" + kShortcut + "," + kShortcut + R"(],"recommendations":[)" + kScenario +
                                   "," + kScenario + R"(],"extra":true})", "extra");
        // Both lists are present and merely empty, which makes a valid configuration; leaving one
        // out, as in the next row, does not.
        decodes("both empty", R"({"shortcuts":[],"recommendations":[]})");
        fails("no recommendations", R"({"shortcuts":[]})", "recommendations", "missing");
        // For a required field null is reported as missing, not as a wrong type.
        fails("null color", R"({"shortcuts":[{"icon":"i","title":"t","description":"d","color":null,"link":"l"}],"recommendations":[]})",
              "shortcuts[0].color", "missing");
        fails("title a number", R"({"shortcuts":[],"recommendations":[{"image":"i","title":1,"link":"l"}]})",
              "recommendations[0].title", "");
    }
    void automation() { checkCase<AutomationConfig>(); }

    // The server's day is Gregorian whatever the user's locale or calendar,
    // and stands for its start in the current time zone.
    void todayDateIsAGregorianDay_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("en_US, UTC") << QStringLiteral("en_US") << QByteArray("UTC");
        // In the Buddhist calendar 2024 is the year 2567, so a date read or written through the
        // user's calendar would be off by 543 years.
        QTest::newRow("Thai (Buddhist calendar), Bangkok") << QStringLiteral("th_TH") << QByteArray("Asia/Bangkok");
        QTest::newRow("Japanese, Tokyo") << QStringLiteral("ja_JP") << QByteArray("Asia/Tokyo");
        // Covers a locale that may write its own digits, and a zone behind UTC, where the local
        // day starts later than the UTC day.
        QTest::newRow("Arabic digits, Los Angeles") << QStringLiteral("ar_EG") << QByteArray("America/Los_Angeles");
    }
    void todayDateIsAGregorianDay()
    {
        QFETCH(QString, locale);
        QFETCH(QByteArray, zone);
        // Must be set before the record is built, because the text is turned into a point in time
        // there, and must last until the record has been encoded again.
        const TimeZoneScope zoneScope(zone);
        // A default-constructed QLocale is the current default, so this has to be taken before
        // setDefault().
        const QLocale saved;
        QLocale::setDefault(QLocale(locale));
        // A failing QCOMPARE returns early; the guard restores the locale on that path too.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });

        const ExploreTodayWallpaper item(1, std::nullopt, QStringLiteral("l"), 9, QStringLiteral("2024-05-04"),
                                         std::nullopt, std::nullopt);
        // The expected start names its zone explicitly and doesn't depend on TZ. For UTC it is
        // 1714780800 seconds after 1970, for Tokyo nine hours less, 1714748400.
        const QDateTime start(QDate(2024, 5, 4), QTime(0, 0), QTimeZone(zone));
        // Qt counts milliseconds and the timestamp microseconds, hence the factor of 1000.
        QCOMPARE(item.date.microsecondsSince1970(), start.toMSecsSinceEpoch() * 1000);
        QCOMPARE(item.toJson().value(QStringLiteral("date")).toString(), QStringLiteral("2024-05-04"));

        // A later time of the same day encodes as that day.
        ExploreTodayWallpaper later = item;
        // 23 hours are 82800 seconds, which gives 23:00 on the same local day in each of the four
        // zones.
        later.date = item.date.addingSeconds(23 * 3600);
        QCOMPARE(later.toJson().value(QStringLiteral("date")).toString(), QStringLiteral("2024-05-04"));
    }

    void todayDateThatIsNoDayBecomesNow_data()
    {
        QTest::addColumn<QString>("text");
        // The day at the front is valid, but the whole text has to be a day; trailing characters
        // are not cut off.
        QTest::newRow("time of day appended") << QStringLiteral("2024-05-04T10:00:00Z");
        QTest::newRow("empty") << QString();
        QTest::newRow("other layout") << QStringLiteral("04.05.2024");
        // Right in form but not in the calendar: February 2024 has 29 days.
        QTest::newRow("no such day") << QStringLiteral("2024-02-30");
    }
    void todayDateThatIsNoDayBecomesNow()
    {
        QFETCH(QString, text);
        // The fallback can't be compared with a fixed value, so it is enclosed between one reading
        // taken before construction and one taken after. Both bounds are inclusive, as the clock
        // may not advance in between.
        const Platform::Timestamp before = Platform::Timestamp::now();
        const ExploreTodayWallpaper item(1, std::nullopt, QStringLiteral("l"), 9, text, std::nullopt, std::nullopt);
        QVERIFY(item.date >= before);
        QVERIFY(item.date <= Platform::Timestamp::now());
    }

    void exploreCollectionCountAndPreviews()
    {
        // `extra` follows the last field directly, so it is either empty or starts with a comma.
        const auto decode = [](const QByteArray& extra) {
            return ExploreCollection::fromJson(Platform::Json::Reader(Platform::Json::parseObject(
                R"({"id":"c","name":"n","style":"fan","totalWallpapersCount":"12")" + extra + "}")));
        };
        const ExploreCollection absent = decode({});
        const ExploreCollection empty = decode(R"(,"previewWallpapers":[])");
        QCOMPARE(absent.wallpaperCount(), std::optional<QString>(QStringLiteral("12")));
        QCOMPARE(absent.style, ExploreCollectionStyle::fan);
        // A missing list and an empty one stay distinct: the first gives no value, the second a
        // value holding an empty list. The inequality below depends on that.
        QVERIFY(!absent.wallpapers());
        QCOMPARE(empty.wallpapers(), std::optional(QList<ExploreCollectionPreviewWallpaper>{}));
        QVERIFY(absent != empty);
        // Style names are matched with their case, so "Fan" is not "fan" and gives no value.
        QVERIFY(!exploreCollectionStyleFromRaw(u"Fan"));
    }

    void listCardThumbnails_data()
    {
        QTest::addColumn<int>("previews");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("countText");
        QTest::newRow("none") << 0 << qint64(0) << QStringLiteral("0");
        QTest::newRow("one") << 1 << qint64(1234) << QStringLiteral("1234");
        // A negative count is shown as it is, with its sign.
        QTest::newRow("two") << 2 << qint64(-5) << QStringLiteral("-5");
        // More previews than the three accessors can reach; the rest are ignored. With German
        // grouping the count would read 1.234.567.
        QTest::newRow("five") << 5 << qint64(1234567) << QStringLiteral("1234567");
    }
    void listCardThumbnails()
    {
        QFETCH(int, previews);
        QFETCH(qint64, count);
        QFETCH(QString, countText);
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German));  // a grouping separator must not appear
        const auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
        CollectionListItem card{.id = QStringLiteral("c"), .name = QStringLiteral("n"), .totalWallpapersCount = count};
        for (int i = 0; i < previews; ++i)
            card.previewWallpapers.push_back({.id = i, .mediumThumbnail = QStringLiteral("m%1").arg(i)});
        // Mirrors the rule for the accessors: with one preview the first thumbnail is "m0", and
        // the second and third have no value.
        const auto expected = [&](int index) {
            return index < previews ? std::optional(QStringLiteral("m%1").arg(index)) : std::nullopt;
        };
        QCOMPARE(card.firstThumbnail(), expected(0));
        QCOMPARE(card.secondThumbnail(), expected(1));
        QCOMPARE(card.thirdThumbnail(), expected(2));
        QCOMPARE(card.wallpaperCount(), countText);
    }

    void sectionsAreFlatObjectsAndCompareInOrder()
    {
        const ExploreCollectionWallpaper a{.id = 1, .mediumThumbnail = QStringLiteral("m1")};
        const ExploreCollectionWallpaper b{.id = 2, .mediumThumbnail = QStringLiteral("m2")};
        const ExploreSection section{.value = ExploreCollectionSection{.id = QStringLiteral("s"),
                                                                       .title = QStringLiteral("t"),
                                                                       .moreLink = QStringLiteral("zarn://m"),
                                                                       .data = {a, b}}};
        const QJsonObject encoded = section.toJson();
        // QJsonObject returns its keys sorted, so this checks which keys exist and not the order
        // of writing. `data` and `title` stand on the same level as `type`, without a nested
        // object.
        QCOMPARE(encoded.keys(), (QStringList{"data", "id", "moreLink", "title", "type"}));
        QCOMPARE(encoded.value(QStringLiteral("type")).toString(), QStringLiteral("collection"));
        const ExploreSection decoded = ExploreSection::fromJson(Platform::Json::Reader(encoded));
        QCOMPARE(decoded.type(), ExploreSection::Type::collection);
        // Compares the held sections directly. The variants as a whole can't be compared, because
        // ExploreCollectionsSection, one of their alternatives, has no equality.
        QCOMPARE(std::get<ExploreCollectionSection>(decoded.value), std::get<ExploreCollectionSection>(section.value));

        const ExploreTagSection forwards{.id = QStringLiteral("s"), .title = QStringLiteral("t"),
                                         .data = {ExploreTagWallpaper{.id = 1}, ExploreTagWallpaper{.id = 2}}};
        ExploreTagSection backwards = forwards;
        // Same elements, other order: the sections must then differ, since the order of wallpapers
        // is part of the value.
        std::reverse(backwards.data.begin(), backwards.data.end());
        QVERIFY(forwards != backwards);
        // Equal values must have equal hashes, or lookups in a QHash or QSet would miss them; the
        // copy is equal but a separate object.
        QCOMPARE(qHash(forwards), qHash(ExploreTagSection(forwards)));
    }

    void scenarioActionURL_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("parses");
        QTest::newRow("https") << QStringLiteral("https://example.test/s?x=1") << true;
        QTest::newRow("own scheme") << QStringLiteral("zarn://automation/morning") << true;
        // Text that is not a URL gives no value instead of a repaired or partly escaped URL.
        QTest::newRow("spaces") << QStringLiteral("not a link") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void scenarioActionURL()
    {
        QFETCH(QString, link);
        QFETCH(bool, parses);
        const RecommendationScenario scenario{.image = QStringLiteral("i"), .title = QStringLiteral("t"), .link = link};
        QCOMPARE(scenario.actionURL().has_value(), parses);
        // Only looks into the optional when the row expects a URL. The link must come back
        // unchanged, query included.
        if (parses) QCOMPARE(scenario.actionURL()->toString(), link);
    }
};

ZARN_TEST_GUILESS_MAIN(BrowseRecordsTest)
#include "tst_BrowseRecords.moc"
