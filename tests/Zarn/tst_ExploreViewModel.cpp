// The explore page's model against the local catalogue server and the real
// object cache in this test's temporary folders: the display sections built
// from feeds of every section type, the stored form of the cache entry, the
// refresh date, the flags and the log lines.
#include "Zarn/Explore/ExploreViewModel.h"
#include "Zarn/Explore/WallpaperSearchState.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/API/ZarnNextAPI.h"
#include "ZarnKit/CacheManager.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/SettingsEntries.h"

#include "CatalogueServer.h"

#include "Velmora/PersistStore.h"

#include "Platform/AppPaths.h"
#include "Platform/Await.h"
#include "Platform/ObjectCache.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace Zarn;
using Platform::LogFlag;
using ZarnTesting::CatalogueFault;
using Section = ViewExploreSection;

namespace {
// Feeds chosen JSON to an ExploreViewModel through a local server and checks the sections it
// shows, the cache entry it writes, the refresh date and its log lines. The builders below make
// the feed; serveFeed puts it in place of the catalogue's own answer, and the model's load turns
// it into sections, writes them to the cache and then stores the date. A second cache object reads
// or plants the entry, so the stored form is checked apart from the model. Server, environment and
// log capture are shared by the whole run: init resets the server and the log, and a test that
// needs an empty cache or no date clears it itself.
const QString kExplorePath = QStringLiteral("/v3/explore");
// Captured log lines are filtered by this name, so lines from other sources cannot upset the
// checks on the first, last or only line.
const QString kLogFile = QStringLiteral("ExploreViewModel");

// The issue number differs from the id (id 1 has issue 901), so a mix-up of the two would show.
// Without an author the optional keys are left out altogether, not set to null.
QJsonObject todayWallpaper(qint64 id, const char* day, bool withAuthor = false)
{
    QJsonObject wallpaper{{"id", id},
                          {"issueId", 900 + id},
                          {"largeThumbnail", QStringLiteral("http://fixture/large/%1").arg(id)},
                          {"date", day}};
    if (withAuthor) {
        wallpaper.insert("identifier", QStringLiteral("wp-%1").arg(id));
        wallpaper.insert("livePhotoVideo", QStringLiteral("http://fixture/video/%1").arg(id));
        wallpaper.insert("author", QJsonObject{{"id", 5}, {"name", "Ana Lind"}, {"showName", true}});
    }
    return wallpaper;
}

// Has a medium thumbnail where today's wallpapers have a large one, so the tests can tell which
// source a picture address was taken from.
QJsonObject wallpaper(qint64 id, bool full = false)
{
    QJsonObject item{{"id", id}, {"mediumThumbnail", QStringLiteral("http://fixture/medium/%1").arg(id)}};
    if (full) {
        item.insert("identifier", QStringLiteral("wp-%1").arg(id));
        item.insert("livePhotoVideo", QStringLiteral("http://fixture/video/%1").arg(id));
    }
    return item;
}

QJsonObject collection(const char* id) { return {{"id", id}, {"name", QStringLiteral("Name of %1").arg(id)}, {"style", "fan"}}; }

QJsonObject tag(qint64 id) { return {{"id", id}, {"name", QStringLiteral("Tag %1").arg(id)}, {"thumbnail", QStringLiteral("http://fixture/small/%1").arg(id)}}; }

QJsonObject today(QJsonArray data) { return {{"type", "today"}, {"data", data}}; }

// A null link leaves the key out of the section, which is how a feed says that there is no "more"
// page.
QJsonObject titled(const char* type, const char* id, QJsonArray data, const char* moreLink = nullptr)
{
    QJsonObject section{{"type", type}, {"id", id}, {"title", QStringLiteral("Title of %1").arg(id)}, {"data", data}};
    if (moreLink) section.insert("moreLink", moreLink);
    return section;
}

// The fixed id comes back in the model's log line about the response, where sectionTable looks for
// it.
QByteArray feed(QJsonArray content)
{
    return QJsonDocument(QJsonObject{{"id", "fixture-feed"}, {"content", content}}).toJson(QJsonDocument::Compact);
}

// Counts whichever list the payload has. A payload with heroImages is counted by that, and any
// other must have items, or this does not compile.
qsizetype itemCount(const Section& section)
{
    return std::visit(
        [](const auto& payload) -> qsizetype {
            if constexpr (requires { payload.heroImages; }) return payload.heroImages.size();
            else return payload.items.size();
        },
        section.value);
}

// "kind:id(count)" per section.
QStringList summary(const QList<Section>& sections)
{
    QStringList lines;
    for (const Section& section : sections)
        lines << QStringLiteral("%1:%2(%3)").arg(toRaw(section.kind()), section.id()).arg(itemCount(section));
    return lines;
}

// Expected and stored JSON are compared as parsed values, so spacing and the order of members do
// not matter.
QJsonValue parsed(const QByteArray& json) { return Platform::Json::parseValue(json); }

// The cache entry as JSON, read from disk by a storage of its own.
QJsonValue storedEntry() { return Platform::waitFor(ZarnKit::DefaultCache<QJsonValue>().object(ExploreViewModel::kCacheKey)); }

// Takes plain JSON and not sections, so a test can plant an entry that the model's own types could
// never write. It returns only when the write is done, so a load may follow at once.
void storeEntry(const QJsonValue& value)
{
    Platform::waitFor(ZarnKit::DefaultCache<QJsonValue>().setObject(value, ExploreViewModel::kCacheKey));
}

// Built from the same settings entry as the engine's key; refreshDateStoredAfterSuccessOnly also
// checks its literal text.
QString refreshDateKey() { return Velmora::settingsKey(ZarnKit::ZarnUserSettingsEntry::exploreLastRefreshDate); }
}  // namespace

class ExploreViewModelTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    // Null until initTestCase has run, as is the log capture. Being declared after the
    // environment, the fixture is destroyed before it.
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }
    // The fault mechanism serves here to replace an answer, not to break it. A later call for the
    // same path takes the place of the earlier one.
    void serveFeed(QJsonArray content) { server().setFault(kExplorePath, CatalogueFault::withBody(feed(std::move(content)))); }
    QStringList lines(LogFlag flag) const { return log_->messages(flag, kLogFile); }
    // The object cache's files, which every new model reads.
    static QString storageFolder()
    {
        // Takes the folder's name from the cache's own configuration, so the tests that delete or
        // block files act on the folder the model uses.
        return Platform::AppPaths::cachesFolder() + QLatin1Char('/') + ZarnKit::CacheManager::defaultDiskConfig().name;
    }
    // The result is ignored because the folder may not exist yet, which is just as good for the
    // caller.
    void removeCacheFiles() { QDir(storageFolder()).removeRecursively(); }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        fixture_->reset();
        log_->clear();
        // Repeated before each test because heroTitleFollowsLocale changes the default locale for
        // the whole process, and other tests expect English titles.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }

    // The rows fix three rules. Empty today, collection, tag and tags sections are dropped; a
    // collections section stays even when empty; and a today section's id carries its position in
    // the feed, counted before anything is dropped.
    void sectionTable_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one of each") << feed({today({todayWallpaper(1, "2024-12-02")}),
                                              titled("collections", "row", {collection("a"), collection("b")}),
                                              titled("collection", "coll", {wallpaper(2), wallpaper(3)}),
                                              titled("tag", "tg", {wallpaper(4)}), titled("tags", "cats", {tag(1), tag(2)})})
                                     << QStringList{"today:hero_0(1)", "collections:row(2)", "collection:coll(2)",
                                                    "tag:tg(1)", "tags:cats(2)"};
        // The empty section at position 0 is dropped, but the next one keeps its own position and
        // becomes hero_1, not hero_0.
        QTest::newRow("empty today first") << feed({today({}), today({todayWallpaper(1, "2024-12-02"), todayWallpaper(2, "2024-12-01")})})
                                           << QStringList{"today:hero_1(2)"};
        QTest::newRow("every list empty") << feed({today({}), titled("collections", "row", {}), titled("collection", "coll", {}),
                                                   titled("tag", "tg", {}), titled("tags", "cats", {})})
                                          << QStringList{"collections:row(0)"};
        // Positions 0, 1 and 3 are empty and dropped. Today at 2 gives hero_2, the empty
        // collections row at 4 stays with a count of 0, and the tag at 5 has an item and stays.
        QTest::newRow("empty rows between")
            << feed({titled("collection", "c1", {}), titled("tags", "t", {}), today({todayWallpaper(1, "2024-12-02")}),
                     titled("tag", "g", {}), titled("collections", "cs", {}), titled("tag", "g2", {wallpaper(9)})})
            << QStringList{"today:hero_2(1)", "collections:cs(0)", "tag:g2(1)"};
        // Two today sections at positions 0 and 2 get different ids, hero_0 and hero_2, although
        // neither has an id in the feed.
        QTest::newRow("two today rows") << feed({today({todayWallpaper(1, "2024-12-02")}), titled("tags", "t", {tag(3)}),
                                                 today({todayWallpaper(2, "2024-12-01")})})
                                        << QStringList{"today:hero_0(1)", "tags:t(1)", "today:hero_2(1)"};
        QTest::newRow("no sections") << feed({}) << QStringList{};
    }

    void sectionTable()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, expected);
        server().setFault(kExplorePath, CatalogueFault::withBody(body));
        ExploreViewModel model;
        Platform::waitFor(model.loadExploreData());
        QCOMPARE(summary(model.sections()), expected);
        QVERIFY(!model.error());
        QCOMPARE(lines(LogFlag::info).first(), QStringLiteral("Loading explore data from api..."));
        // The logged number counts the sections in the feed, not those shown: with every list
        // empty it is 5 while a single section is left.
        QVERIFY(lines(LogFlag::info).contains(QStringLiteral("Got explore data response: id: fixture-feed, %1")
                                                  .arg(QJsonDocument::fromJson(body).object().value("content").toArray().size())));
    }

    // Asks the server twice, once directly and once through the model, and compares the two
    // results.
    void catalogueFeed()
    {
        // The catalogue's own feed: one shelf of each type, its collections row unchanged.
        const ZarnKit::ExploreResponse response = Platform::waitFor(ZarnKit::ZarnNextAPI::fetchExploreData());
        ExploreViewModel model;
        Platform::waitFor(model.loadExploreData());
        QList<Section::Kind> kinds;
        for (const Section& section : model.sections()) kinds << section.kind();
        QCOMPARE(kinds, (QList<Section::Kind>{Section::Kind::today, Section::Kind::collections, Section::Kind::collection,
                                              Section::Kind::tag, Section::Kind::tags}));
        QCOMPARE(model.sections().first().id(), QStringLiteral("hero_0"));
        // Index 1 is the same section on both sides only because no shelf in this feed is empty
        // and dropped. std::get throws if the type at that place is another one.
        const auto& serverRow = std::get<ZarnKit::ExploreCollectionsSection>(response.content.at(1).value);
        const auto& row = std::get<Section::Collections>(model.sections().at(1).value);
        QCOMPARE(row.items, serverRow.data);
        QCOMPARE(row.moreLink, serverRow.moreLink);
    }

    void recordsFieldByField()
    {
        // In the today and tag sections the first item has the optional fields and the second
        // lacks them, so both their presence and their absence are checked.
        serveFeed({today({todayWallpaper(1, "2024-12-02", true), todayWallpaper(2, "2024-12-01")}),
                   titled("tag", "tg", {wallpaper(4, true), wallpaper(5)}, "zarn://tags/4"),
                   titled("tags", "cats", {tag(7)})});
        ExploreViewModel model;
        Platform::waitFor(model.loadExploreData());
        QCOMPARE(model.sections().size(), 3);

        const auto& heroes = std::get<Section::Today>(model.sections().at(0).value).heroImages;
        // Hero pictures come from the large thumbnail. The title is the date written out,
        // 2024-12-02 being a Monday, and the subtitle is the author's name.
        QCOMPARE(heroes.at(0), (HeroImage{.id = 1,
                                          .identifier = QStringLiteral("wp-1"),
                                          .imageURL = QStringLiteral("http://fixture/large/1"),
                                          .livePhotoVideoURL = QStringLiteral("http://fixture/video/1"),
                                          .title = QStringLiteral("Monday, Dec 2"),
                                          .subtitle = QStringLiteral("Ana Lind"),
                                          .isLocked = false}));
        // Without an author: no subtitle.
        QCOMPARE(heroes.at(1), (HeroImage{.id = 2,
                                          .identifier = std::nullopt,
                                          .imageURL = QStringLiteral("http://fixture/large/2"),
                                          .livePhotoVideoURL = std::nullopt,
                                          .title = QStringLiteral("Sunday, Dec 1"),
                                          .subtitle = std::nullopt,
                                          .isLocked = false}));

        const auto& row = std::get<Section::Tag>(model.sections().at(1).value);
        QCOMPARE(row.title, QStringLiteral("Title of tg"));
        QCOMPARE(row.moreLink, QStringLiteral("zarn://tags/4"));
        // Row items take the medium thumbnail and have no title of their own. The second item's
        // missing identifier and video stay empty optionals and do not become empty strings.
        QCOMPARE(row.items, (QList<WallpaperItem>{{.id = 4,
                                                    .imageURL = QStringLiteral("http://fixture/medium/4"),
                                                    .identifier = QStringLiteral("wp-4"),
                                                    .livePhotoVideoURL = QStringLiteral("http://fixture/video/4"),
                                                    .isLocked = false,
                                                    .title = std::nullopt},
                                                   {.id = 5,
                                                    .imageURL = QStringLiteral("http://fixture/medium/5"),
                                                    .identifier = std::nullopt,
                                                    .livePhotoVideoURL = std::nullopt,
                                                    .isLocked = false,
                                                    .title = std::nullopt}}));
        // A tag's thumbnail becomes the category's picture. The feed gives no count, so that stays
        // empty and is not 0.
        const auto& categories = std::get<Section::Tags>(model.sections().at(2).value).categories();
        QCOMPARE(categories, (QList<Category>{{.id = 7,
                                                .name = QStringLiteral("Tag 7"),
                                                .imageURL = QStringLiteral("http://fixture/small/7"),
                                                .count = std::nullopt}}));
    }

    void heroTitleFollowsLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // Each locale's own order and words for weekday, abbreviated month and day.
        QTest::newRow("en_US") << "en_US" << "Monday, Dec 2";
        QTest::newRow("de_DE") << "de_DE" << "Montag, 2. Dez.";
        QTest::newRow("ja_JP") << "ja_JP" << "12月2日月曜日";
    }

    void heroTitleFollowsLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // Must come before the load: the title is made into text while the feed is converted and
        // does not change with the locale afterwards.
        QLocale::setDefault(QLocale(locale));
        serveFeed({today({todayWallpaper(1, "2024-12-02")})});
        ExploreViewModel model;
        Platform::waitFor(model.loadExploreData());
        QCOMPARE(std::get<Section::Today>(model.sections().at(0).value).heroImages.at(0).title, expected);
    }

    // Checks the stored form against literal JSON and then reads it back. Both are needed, since a
    // writer and a reader changed together would still agree with each other but no longer with
    // entries already on disk.
    void cacheRoundTripInStoredForm()
    {
        serveFeed({today({todayWallpaper(1, "2024-12-02", true), todayWallpaper(2, "2024-12-01")}),
                   titled("collections", "row", {collection("a")}, "zarn://collections"),
                   titled("collection", "coll", {wallpaper(3)}), titled("tag", "tg", {wallpaper(4, true)}),
                   titled("tags", "cats", {tag(7)})});
        ExploreViewModel writer;
        Platform::waitFor(writer.loadExploreData());
        QVERIFY(lines(LogFlag::info).contains(QStringLiteral("Saving explore data to cache")));

        // One member per section, named by its case; absent optionals left out.
        const QByteArray expected =
            R"([)"
            R"({"today": {"id": "hero_0", "heroImages": [)"
            R"({"id": 1, "identifier": "wp-1", "imageURL": "http://fixture/large/1",)"
            R"("livePhotoVideoURL": "http://fixture/video/1", "title": "Monday, Dec 2", "subtitle": "Ana Lind",)"
            R"("isLocked": false},)"
            R"({"id": 2, "imageURL": "http://fixture/large/2", "title": "Sunday, Dec 1", "isLocked": false}]}},)"
            R"({"collections": {"id": "row", "title": "Title of row", "moreLink": "zarn://collections",)"
            R"("items": [{"id": "a", "name": "Name of a", "style": "fan"}]}},)"
            R"({"collection": {"id": "coll", "title": "Title of coll",)"
            R"("items": [{"id": 3, "imageURL": "http://fixture/medium/3", "isLocked": false}]}},)"
            R"({"tag": {"id": "tg", "title": "Title of tg",)"
            R"("items": [{"id": 4, "imageURL": "http://fixture/medium/4", "identifier": "wp-4",)"
            R"("livePhotoVideoURL": "http://fixture/video/4", "isLocked": false}]}},)"
            R"({"tags": {"id": "cats", "title": "Title of cats",)"
            R"("categories": [{"id": 7, "name": "Tag 7", "imageURL": "http://fixture/small/7"}]}})"
            R"(])";
        // In this form isLocked is written even when false, and the tags section stores its list
        // as "categories" while the other rows use "items". Renaming either would make existing
        // entries unreadable.
        QCOMPARE(storedEntry(), parsed(expected));

        // A new model reads the same sections back from the files.
        ExploreViewModel reader;
        // Attached before the load so that its one change is counted. The sections arrive as a
        // whole, with one signal and not one for each of the five.
        QSignalSpy changed(&reader, &ExploreViewModel::sectionsChanged);
        Platform::waitFor(reader.loadFromCache());
        QCOMPARE(reader.sections(), writer.sections());
        QCOMPARE(changed.count(), 1);
        // The writer's lines are in the same capture, so only the last two belong to the reader.
        QCOMPARE(lines(LogFlag::info).mid(lines(LogFlag::info).size() - 2),
                 (QStringList{"Loading explore data from cache", "Set explore data from cache"}));
    }

    void unreadableCacheEntry_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("failure");  // a part of the warning
        // A section must have exactly one member whose name is a known case. An empty object and
        // one with only "hero" have none, and "today" beside "tags" makes two; each gives this
        // text.
        const QString wrongKeys = QStringLiteral("Invalid number of keys found, expected one.");
        const QByteArray tags = R"({"id": "t", "title": "T", "categories": []})";
        QTest::newRow("section without member") << QByteArray("[{}]") << false << wrongKeys;
        QTest::newRow("section with two cases")
            << R"([{"today": {"id": "hero_0", "heroImages": []}, "tags": )" + tags + "}]" << false << wrongKeys;
        QTest::newRow("only an unknown member")
            << QByteArray(R"([{"hero": {"id": "hero_0", "heroImages": []}}])") << false << wrongKeys;
        // The first section is valid, yet the whole entry is rejected: one bad section is enough,
        // and no partial list is shown.
        QTest::newRow("one bad section of two") << R"([{"tags": )" + tags + "}, {}]" << false << wrongKeys;
        // The tag section lacks its title, which is required.
        QTest::newRow("missing required member")
            << QByteArray(R"([{"tag": {"id": "t", "items": []}}])") << false << QStringLiteral("required key is missing");
        QTest::newRow("not a list") << QByteArray(R"({"tags": {}})") << false << QStringLiteral("decodingFailed");
        // Members with unknown names do not count, so "tags" beside "extra" is still one case and
        // the section is read.
        QTest::newRow("unknown member beside a case") << R"([{"tags": )" + tags + R"(, "extra": 1}])" << true << QString();
    }

    // A bad entry costs one warning and nothing else: no sections, no change signal, no loading
    // state and no error for the page, since the cache is only a first look before the server is
    // asked.
    void unreadableCacheEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, reads);
        QFETCH(QString, failure);
        storeEntry(parsed(entry));
        ExploreViewModel model;
        QSignalSpy changed(&model, &ExploreViewModel::sectionsChanged);
        Platform::waitFor(model.loadFromCache());
        const QStringList warnings = lines(LogFlag::warning);
        if (reads) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
            // The planted section has an empty category list and is still shown. Dropping empty
            // sections is part of converting a feed, not of reading the cache.
            QCOMPARE(summary(model.sections()), QStringList{"tags:t(0)"});
            return;
        }
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().startsWith(QStringLiteral("Failed to load explore view cache: ")));
        QVERIFY2(warnings.first().contains(failure), qPrintable(warnings.first()));
        QVERIFY(model.sections().isEmpty());
        QCOMPARE(changed.count(), 0);
        QVERIFY(!model.isLoading());
        QVERIFY(!model.error());
    }

    void wrongKeyCountIsTheDecodingError()
    {
        // The record's own decoding, as the cache meets it.
        try {
            // The first section is valid and the second has two members, neither of them a known
            // case. The error must therefore point at index 1, counted from zero.
            ZarnKit::fromJSONData<QList<Section>>(R"([{"tag": {"id": "t", "title": "T", "items": []}}, {"a": 1, "b": 2}])");
            QFAIL("decoded");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.reason(), QStringLiteral("Invalid number of keys found, expected one."));
            QCOMPARE(error.path(), QStringLiteral("[1]"));
        }
    }

    void cacheReadBeforeAnyWrite()
    {
        // The cache folder is shared with the tests before this one, whose entries would otherwise
        // be found.
        removeCacheFiles();
        ExploreViewModel model;
        Platform::waitFor(model.loadFromCache());
        // A missing entry is reported in the same way as a broken one, as a warning. Comparing the
        // whole list also shows that there is no second one.
        QCOMPARE(lines(LogFlag::warning), QStringList{"Failed to load explore view cache: notFound"});
        QVERIFY(model.sections().isEmpty());
    }

    void refreshDateStoredAfterSuccessOnly()
    {
        // Earlier tests have loaded successfully and stored a date, so it has to go before its
        // absence can mean anything.
        Velmora::PersistStore::remove(refreshDateKey());
        server().setFault(kExplorePath, CatalogueFault::withStatus(404));
        ExploreViewModel model;
        Platform::waitFor(model.loadExploreData());
        QVERIFY(!Velmora::PersistStore::get(refreshDateKey()).isValid());

        server().clearFaults();
        // One millisecond of slack at the lower end, so that a stored time with a slightly coarser
        // fraction does not count as too early.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        Platform::waitFor(model.loadExploreData());
        const QDateTime stored = Velmora::PersistStore::get(refreshDateKey()).toDateTime();
        QVERIFY2(stored >= before && stored <= QDateTime::currentDateTimeUtc(), qPrintable(stored.toString(Qt::ISODateWithMs)));
        // Spells the key out because a changed key would no longer find the dates already stored
        // under this one.
        QCOMPARE(refreshDateKey(), QStringLiteral("$zarn_exploreLastRefreshDate"));
        // After the cache write.
        const QStringList info = lines(LogFlag::info);
        QCOMPARE(info.last(), QStringLiteral("Stored explore last refresh date"));
        QCOMPARE(info.at(info.size() - 2), QStringLiteral("Saving explore data to cache"));
    }

    // A failed cache write is logged as an error but does not fail the load: the sections are
    // shown, the refresh date is stored and the page gets no error.
    void cacheWriteFailureKeepsSectionsAndDate()
    {
        // A folder where the entry's file belongs: the atomic write cannot put its file there.
        removeCacheFiles();
        const QString entryFile = Platform::ObjectCache::HybridStorage::fileName(ExploreViewModel::kCacheKey);
        // The folder takes the exact name of the entry's file and holds a folder itself, so it is
        // not empty and a rename cannot replace it.
        QVERIFY(QDir().mkpath(storageFolder() + QLatin1Char('/') + entryFile + QStringLiteral("/blocker")));
        Velmora::PersistStore::remove(refreshDateKey());
        serveFeed({titled("tags", "cats", {tag(7)})});
        ExploreViewModel model;
        Platform::waitFor(model.loadExploreData());
        // Cleared before the checks, because a failing check returns from the test at once and
        // would leave the blocking folder to the tests after it.
        removeCacheFiles();
        QCOMPARE(summary(model.sections()), QStringList{"tags:cats(1)"});
        const QStringList errors = lines(LogFlag::error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to cache explore view: writeFailed")), qPrintable(errors.first()));
        QVERIFY(Velmora::PersistStore::get(refreshDateKey()).isValid());
        QVERIFY(!model.error());
    }

    void refreshDuringRefreshOrLoad_data()
    {
        QTest::addColumn<bool>("firstIsRefresh");
        QTest::newRow("refresh during a refresh") << true;
        QTest::newRow("refresh during a load") << false;
    }

    // Starts a first operation, calls refresh while that one is waiting, and checks that the
    // second call returns without asking the server again.
    void refreshDuringRefreshOrLoad()
    {
        QFETCH(bool, firstIsRefresh);
        ExploreViewModel model;
        QSignalSpy refreshing(&model, &ExploreViewModel::isRefreshingChanged);
        // The task runs as soon as it is called, up to its first wait, so the flags are already
        // set on the next line although the event loop has not run.
        QCoro::Task<> first = firstIsRefresh ? model.refresh() : model.loadExploreData();
        // The first waits for the server now.
        QVERIFY(model.isLoading());
        QCOMPARE(model.isRefreshing(), firstIsRefresh);
        // Returns at once because the model is busy. It must not clear the flags, which still
        // belong to the first operation.
        Platform::waitFor(model.refresh());
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Already loading or refreshing, skipping refresh")), 1);
        // A task can be moved but not copied, hence the move into the wait.
        Platform::waitFor(std::move(first));

        QCOMPARE(server().requests(kExplorePath).size(), 1);
        // A refresh signals twice, on and then off, and the skipped one adds nothing. A plain load
        // does not touch this flag, so its count is 0.
        QCOMPARE(refreshing.count(), firstIsRefresh ? 2 : 0);
        QVERIFY(!model.isRefreshing());
        QVERIFY(!model.isLoading());
        // No feed is set here, so the catalogue's own answer with its five shelves is shown.
        QCOMPARE(model.sections().size(), 5);
        QCOMPARE(log_->count(LogFlag::info, QStringLiteral("Refreshing explore data")), firstIsRefresh ? 1 : 0);
    }

    void refreshWhenIdleLoads()
    {
        ExploreViewModel model;
        Platform::waitFor(model.refresh());
        QCOMPARE(server().requests(kExplorePath).size(), 1);
        QCOMPARE(lines(LogFlag::info).first(), QStringLiteral("Refreshing explore data"));
        QVERIFY(!model.isRefreshing());
    }

    void failureAfterSuccessAndBack()
    {
        serveFeed({titled("tags", "cats", {tag(7)})});
        ExploreViewModel model;
        QSignalSpy errorChanged(&model, &ExploreViewModel::errorChanged);
        Platform::waitFor(model.loadExploreData());
        // A copy, so that the comparison after the failed load is with the sections as they were
        // before it.
        const QList<Section> shown = model.sections();

        server().setFault(kExplorePath, CatalogueFault::withStatus(404));
        Platform::waitFor(model.loadExploreData());
        // A failed load keeps what was on screen; the error is set beside the old sections and
        // does not replace them.
        QCOMPARE(model.sections(), shown);
        QVERIFY(model.error());
        // The model holds the error as an exception pointer, so it has to be thrown again for its
        // type to be checked.
        QVERIFY_THROWS_EXCEPTION(ZarnKit::HTTPError, std::rethrow_exception(model.error()));
        QVERIFY(!model.isLoading());
        const QStringList errors = lines(LogFlag::error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to load explore data: ")), qPrintable(errors.first()));
        QVERIFY(errors.first().contains(QStringLiteral("404")));
        // Only the failure signals. The earlier successful load had no error to clear, so it adds
        // none.
        QCOMPARE(errorChanged.count(), 1);

        // The next load clears the error when it starts, then replaces the sections.
        serveFeed({titled("tag", "tg", {wallpaper(4)})});
        QCoro::Task<> next = model.loadExploreData();
        // Checked before the event loop runs, so the error was cleared by the start of the load
        // and not by its answer.
        QVERIFY(!model.error());
        Platform::waitFor(std::move(next));
        QCOMPARE(summary(model.sections()), QStringList{"tag:tg(1)"});
        // One signal for the error being set and one for it being cleared.
        QCOMPARE(errorChanged.count(), 2);
    }

    void previewShowsSampleWithoutServer()
    {
        qputenv("XCODE_RUNNING_FOR_PREVIEWS", "1");
        // Restores the environment on every way out, failing checks included, or the tests that
        // follow would get sample data in place of the server's.
        const auto restore = qScopeGuard([] { qunsetenv("XCODE_RUNNING_FOR_PREVIEWS"); });
        ExploreViewModel model;
        QSignalSpy loading(&model, &ExploreViewModel::isLoadingChanged);
        Platform::waitFor(model.loadExploreData());
        QCOMPARE(server().requests(kExplorePath).size(), 0);
        // The sample is set without the loading flag ever changing, so a preview shows no busy
        // state.
        QCOMPARE(loading.count(), 0);
        QStringList shape;
        for (const Section& section : model.sections()) {
            // A today section has no title, so it gives an empty string here. That is why the
            // first expected line has two spaces, "today  (5)".
            const QString title = std::visit(
                [](const auto& payload) -> QString {
                    if constexpr (requires { payload.title; }) return payload.title;
                    else return QString();
                },
                section.value);
            shape << QStringLiteral("%1 %2 (%3)").arg(toRaw(section.kind()), title).arg(itemCount(section));
        }
        QCOMPARE(shape, (QStringList{"today  (5)", "collections Featured Collections (1)", "tag Summer (4)",
                                     "tags Popular Categories (3)"}));
        // The only line logged: there is no response, no cache write and no stored date, so a
        // preview leaves the real cache alone.
        QCOMPARE(lines(LogFlag::info), QStringList{"Loading explore data from api..."});
    }

    void modelGoneDuringLoad()
    {
        // The page went away while the server was asked: nothing is written to it.
        auto* model = new ExploreViewModel;
        // The load has started and is waiting for the server when the model is deleted on the next
        // line.
        QCoro::Task<> load = model->loadExploreData();
        delete model;
        // Lets the rest of the load run after the model's end. It has to notice that the model is
        // gone, end normally and log no error.
        Platform::waitFor(std::move(load));
        QVERIFY(lines(LogFlag::error).isEmpty());
    }

    void searchStateNotifiesOnChangeOnly()
    {
        WallpaperSearchState state;
        QSignalSpy query(&state, &WallpaperSearchState::queryChanged);
        QSignalSpy error(&state, &WallpaperSearchState::errorChanged);
        // The second call passes the same text and must be silent, so two calls give one signal.
        // The error below follows the same rule.
        state.setQuery(QStringLiteral("lake"));
        state.setQuery(QStringLiteral("lake"));
        state.setError(ErrorViewState::defaultAPIError);
        state.setError(ErrorViewState::defaultAPIError);
        QCOMPARE(query.count(), 1);
        QCOMPARE(error.count(), 1);
        // Setting a query only stores it. No search starts, so the loading flag, the searched flag
        // and the items stay as they were.
        QVERIFY(!state.hasSearchTask());
        QVERIFY(!state.isLoading() && !state.hasSearched() && state.items().isEmpty());
    }
};

ZARN_TEST_GUILESS_MAIN(ExploreViewModelTest)
#include "tst_ExploreViewModel.moc"
