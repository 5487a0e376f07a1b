/*
 * Checks that the wallpaper records keep their content between JSON and memory, that equality,
 * hashes and derived values follow the fields, and that the service errors carry fixed texts. JSON
 * literals go through decode and are compared with records written by hand, while the filled
 * records from the two builder functions go through encode and back through decode. A slot ending
 * in _data supplies rows to the slot of the same name, which QtTest runs once per row. The tests
 * share just constants and builders that return fresh values, so they do not depend on their
 * order.
 */
#include "ZarnPublicAPI/ZarnPublicAPIError.h"
#include "ZarnPublicAPI/ZarnTodayWallpaper.h"
#include "ZarnPublicAPI/ZarnWallpaper.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using namespace ZarnPublicAPI;
using Platform::Json::decode;
using Platform::Json::encode;

namespace {
// The keys are already sorted and there is no whitespace, so encoding the decoded record must give
// back exactly these bytes. The round trip test relies on that.
const QByteArray kMinimalWallpaper =
    R"({"id":7,"imageUrl":"https://img/7","mediumThumbnail":"https://img/7m","smallThumbnail":"https://img/7s"})";

// The addresses all differ, so a decoder that filled one member from another's key would fail the
// round trip comparison.
ZarnWallpaper fullWallpaper()
{
    return {
        .id = 1001,
        .imageUrl = QStringLiteral("https://img/1001"),
        .deviceImageUrl = QStringLiteral("https://img/1001?size=1x1"),
        .mediumThumbnail = QStringLiteral("https://img/1001m"),
        .smallThumbnail = QStringLiteral("https://img/1001s"),
        .author = ZarnAuthor{.id = 7, .name = QStringLiteral("Ada"), .avatar = QStringLiteral("https://img/a"),
                             .website = QStringLiteral("https://ada.example"), .showName = true},
        .livePhotoVideo = QStringLiteral("https://img/1001.mov"),
        .identifier = QStringLiteral("media-1001"),
        .meta = ZarnWallpaperSearchMetadata{.authorId = 7, .authorName = QStringLiteral("Ada"),
                                            .description = QStringLiteral("Fog"), .tags = QList<QString>{"a"},
                                            .collections = QList<QString>{"b"}},
    };
}

// The author must stay set, because the round trip test dereferences it when it makes its sparse
// copy. Its showName is false where fullWallpaper has true, so both values go through a round
// trip.
ZarnTodayWallpaper fullToday()
{
    return {
        .id = 1003,
        .imageUrl = QStringLiteral("https://img/1003"),
        .deviceImageUrl = QStringLiteral("https://img/1003d"),
        .largeThumbnail = QStringLiteral("https://img/1003l"),
        .mediumThumbnail = QStringLiteral("https://img/1003m"),
        .smallThumbnail = QStringLiteral("https://img/1003s"),
        .livePhotoVideo = QStringLiteral("https://img/1003.mov"),
        .identifier = QStringLiteral("media-1003"),
        .issueId = 412,
        .issueIndex = 2,
        .date = QStringLiteral("2024-05-01"),
        .author = ZarnAuthor{.id = 9, .name = QStringLiteral("M"), .showName = false},
    };
}
}  // namespace

class ZarnPublicRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // A missing key and an explicit null must give the same record. The second row also carries a
    // key the record does not have, which must be ignored rather than refused.
    void absentAndNullOptionalsReadAsAbsent_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing") << kMinimalWallpaper;
        QTest::newRow("null") << QByteArray(R"({"id":7,"imageUrl":"https://img/7","mediumThumbnail":"https://img/7m",)"
                                            R"("smallThumbnail":"https://img/7s","deviceImageUrl":null,"author":null,)"
                                            R"("livePhotoVideo":null,"identifier":null,"meta":null,"unknown":1})");
    }

    void absentAndNullOptionalsReadAsAbsent()
    {
        QFETCH(QByteArray, json);
        const auto wallpaper = decode<ZarnWallpaper>(json);
        // The optionals not named here stay empty, so reading null as an empty string or a default
        // author would fail. The extra parentheses keep the commas between the braces from
        // splitting the macro's arguments.
        QCOMPARE(wallpaper, (ZarnWallpaper{.id = 7, .imageUrl = "https://img/7", .mediumThumbnail = "https://img/7m",
                                           .smallThumbnail = "https://img/7s"}));
    }

    // Each row pairs a broken document with the path the error must report. Nested members are
    // joined by dots and array elements counted from zero: in ["a",1] the number is the second
    // element, hence meta.tags[1].
    void malformedWallpapersFailToRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        // A missing member is reported under its own name, not under the object that lacks it.
        QTest::newRow("no smallThumbnail")
            << QByteArray(R"({"id":7,"imageUrl":"i","mediumThumbnail":"m"})") << QStringLiteral("smallThumbnail");
        QTest::newRow("id as string") << QByteArray(R"({"id":"7","imageUrl":"i","mediumThumbnail":"m","smallThumbnail":"s"})")
                                      << QStringLiteral("id");
        // A fraction must be refused, not cut down to 7.
        QTest::newRow("fractional id") << QByteArray(R"({"id":7.5,"imageUrl":"i","mediumThumbnail":"m","smallThumbnail":"s"})")
                                       << QStringLiteral("id");
        // Avatar and website are missing here too, but they are optional, so the error has to
        // point at showName.
        QTest::newRow("author without showName")
            << QByteArray(R"({"id":7,"imageUrl":"i","mediumThumbnail":"m","smallThumbnail":"s","author":{"id":1,"name":"n"}})")
            << QStringLiteral("author.showName");
        QTest::newRow("tag not a string")
            << QByteArray(R"({"id":7,"imageUrl":"i","mediumThumbnail":"m","smallThumbnail":"s","meta":{"tags":["a",1]}})")
            << QStringLiteral("meta.tags[1]");
    }

    // The decoded value is dropped since just the exception matters. QFAIL is reached when decode
    // returns normally, and exceptions of other types are not caught here.
    void malformedWallpapersFailToRead()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            decode<ZarnWallpaper>(json);
            QFAIL("decoded");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void recordsRoundTripWithAbsentOptionalsLeftOut()
    {
        const ZarnWallpaper minimal = decode<ZarnWallpaper>(kMinimalWallpaper);
        // Keys come out sorted.
        const QByteArray expected = R"({"id":7,"imageUrl":"https://img/7","mediumThumbnail":"https://img/7m",)"
                                    R"("smallThumbnail":"https://img/7s"})";
        QCOMPARE(encode(minimal), expected);
        QCOMPARE(decode<ZarnWallpaper>(encode(fullWallpaper())), fullWallpaper());
        QCOMPARE(decode<ZarnTodayWallpaper>(encode(fullToday())), fullToday());

        // Starts from the full record and empties optionals one by one, so the required members
        // keep real values and the result still decodes.
        ZarnTodayWallpaper sparseToday = fullToday();
        sparseToday.deviceImageUrl.reset();
        sparseToday.livePhotoVideo.reset();
        sparseToday.identifier.reset();
        sparseToday.issueId.reset();
        sparseToday.issueIndex.reset();
        sparseToday.author->avatar.reset();
        const QByteArray written = encode(sparseToday);
        // This is a substring search over the whole text, so it also finds keys nested in the
        // author, and no value in fullToday may contain one of these words. The entry null catches
        // an absent optional written as null instead of being left out.
        for (const char* key : {"deviceImageUrl", "livePhotoVideo", "identifier", "issueId", "issueIndex", "avatar", "null"})
            QVERIFY2(!written.contains(key), key);
        QCOMPARE(decode<ZarnTodayWallpaper>(written), sparseToday);
    }

    // The date is carried as plain text. This one has a weekday, a comma and an offset, unlike the
    // 2024-05-01 form in fullToday, and must come out unchanged, so decoding must not parse or
    // normalise it.
    void todayKeepsItsDateTextAsReceived()
    {
        const QByteArray json = R"({"id":1,"imageUrl":"i","largeThumbnail":"l","mediumThumbnail":"m","smallThumbnail":"s",)"
                                R"("date":"Wed, 1 May 2024 +0800"})";
        QCOMPARE(decode<ZarnTodayWallpaper>(json).date, QStringLiteral("Wed, 1 May 2024 +0800"));
    }

    // Starts from equal records and changes a single member: a flag inside the nested author, then
    // an optional that goes from 2 to absent. Equal records must hash alike. Different hashes are
    // no general promise of hashing, just what is expected for these values.
    void equalityAndHashingCoverEveryField()
    {
        ZarnWallpaper other = fullWallpaper();
        QCOMPARE(qHash(other), qHash(fullWallpaper()));
        other.author->showName = false;
        QVERIFY(other != fullWallpaper());
        QVERIFY(qHash(other) != qHash(fullWallpaper()));
        ZarnTodayWallpaper today = fullToday();
        today.issueIndex.reset();
        QVERIFY(today != fullToday());
        QVERIFY(qHash(today) != qHash(fullToday()));
    }

    // Tags come before collections, and entries are compared without regard to case or surrounding
    // whitespace. In the first row " Nature " is kept with its spaces, "nature" and "NATURE"
    // repeat it, "" is blank, and "City" is new, which leaves two themes.
    void themesDropBlanksAndRepeatsKeepingFirstForms_data()
    {
        // QFETCH looks a column up by name and checks its type, so these types must match the ones
        // fetched in the test below.
        QTest::addColumn<std::optional<QList<QString>>>("tags");
        QTest::addColumn<std::optional<QList<QString>>>("collections");
        QTest::addColumn<QList<QString>>("themes");
        QTest::newRow("example") << std::optional<QList<QString>>({" Nature ", "nature", ""})
                                 << std::optional<QList<QString>>({"NATURE", "City"})
                                 << QList<QString>{" Nature ", "City"};
        QTest::newRow("both absent") << std::optional<QList<QString>>() << std::optional<QList<QString>>() << QList<QString>{};
        QTest::newRow("only blanks") << std::optional<QList<QString>>({" ", "\n\t"}) << std::optional<QList<QString>>(QList<QString>{""})
                                     << QList<QString>{};
        // The lower case "city " with its trailing space counts as a repeat, so the form seen
        // first stays.
        QTest::newRow("collections only") << std::optional<QList<QString>>() << std::optional<QList<QString>>({"City", "city "})
                                          << QList<QString>{"City"};
    }

    void themesDropBlanksAndRepeatsKeepingFirstForms()
    {
        QFETCH(std::optional<QList<QString>>, tags);
        QFETCH(std::optional<QList<QString>>, collections);
        QFETCH(QList<QString>, themes);
        QCOMPARE((ZarnWallpaperSearchMetadata{.tags = tags, .collections = collections}.themes()), themes);
    }

    // Goes through the three states of the avatar text: not set, a valid address, and text that is
    // present but cannot be parsed.
    void avatarURLIsAbsentWithoutAParsableAvatar()
    {
        ZarnAuthor author{.id = 1, .name = QStringLiteral("n"), .showName = true};
        QVERIFY(!author.avatarURL());
        author.avatar = QStringLiteral("https://img.example/a.png");
        QCOMPARE(author.avatarURL(), QUrl(QStringLiteral("https://img.example/a.png")));
        // The IPv6 host lacks its closing bracket, so QUrl rejects it. Having some text is
        // therefore not enough to get a URL.
        author.avatar = QStringLiteral("http://[::1");
        QVERIFY(!author.avatarURL());
    }

    // The texts are compared word for word, so a change of wording has to be made here too.
    // Equality looks at the kind of error and also at the status: 404 differs from 500 although
    // both are HTTP errors.
    void errorsDescribeThemselvesAndCompare()
    {
        QCOMPARE(ZarnPublicAPIError::httpStatus(404).errorDescription(), QStringLiteral("The wallpaper service returned HTTP 404."));
        QCOMPARE(ZarnPublicAPIError::invalidResponse().errorDescription(),
                 QStringLiteral("The wallpaper service returned an invalid response."));
        QCOMPARE(ZarnPublicAPIError::invalidURL().errorDescription(), QStringLiteral("The wallpaper request URL is invalid."));
        QCOMPARE(ZarnPublicAPIError::httpStatus(404).localizedDescription(), ZarnPublicAPIError::httpStatus(404).errorDescription());
        QVERIFY(ZarnPublicAPIError::httpStatus(404) == ZarnPublicAPIError::httpStatus(404));
        QVERIFY(ZarnPublicAPIError::httpStatus(404) != ZarnPublicAPIError::httpStatus(500));
        QVERIFY(ZarnPublicAPIError::httpStatus(404) != ZarnPublicAPIError::invalidResponse());
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output must be included after
// it.
ZARN_TEST_GUILESS_MAIN(ZarnPublicRecordsTest)
#include "tst_ZarnPublicRecords.moc"
