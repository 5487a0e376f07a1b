// Display targets, wallpaper sources, rotation intervals, history entries,
// settings routes and the automation's records.
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Mac/DisplayTarget.h"
#include "ZarnKit/Mac/MacSettingsRoute.h"
#include "ZarnKit/Mac/UpdatingInterval.h"
#include "ZarnKit/Mac/WallpaperAutomationPreferences.h"
#include "ZarnKit/Mac/WallpaperAutomationRuntimeStatus.h"
#include "ZarnKit/Mac/WallpaperHistoryEntry.h"
#include "ZarnKit/Mac/WallpaperRotationInterval.h"
#include "ZarnKit/Mac/WallpaperSource.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

using namespace ZarnKit;

// Checks how the ZarnKit value types are written to JSON, read back, compared, hashed and turned
// into raw values, titles and URLs. The table-driven tests encode a value and match the exact
// bytes, decode stored bytes and match the value, or damage one field of a valid document and
// check where decoding fails. Helpers build a fixed history entry, edit JSON by key and turn a
// decoding error into its path. The metatype declarations let the listed types travel through
// test-table columns, from the rows to the tests that fetch them.
Q_DECLARE_METATYPE(ZarnKit::DisplayTarget)
Q_DECLARE_METATYPE(ZarnKit::WallpaperHistoryEntry)
Q_DECLARE_METATYPE(std::optional<ZarnKit::MacSettingsRoute>)
Q_DECLARE_METATYPE(ZarnKit::WallpaperAutomationPreferences)
Q_DECLARE_METATYPE(ZarnKit::WallpaperAutomationRuntimeStatus)

namespace {
// Written in JSON as upper-case text without braces, the form in which the tables below spell it
// out.
const QUuid kEntryId = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

// Only the source and the id vary, so two entries built here can differ in nothing else. The date
// ends in .25, which a double holds exactly, so byte comparisons of the written number are not
// upset by rounding.
WallpaperHistoryEntry historyEntry(std::optional<WallpaperSource> source, QUuid id = kEntryId)
{
    return WallpaperHistoryEntry(id, Platform::Timestamp::fromSecondsSince2001(787000000.25), source,
                                 WallpaperChangeTrigger::automatic, 4021,
                                 QStringLiteral("https://images.example/4021/full.jpg"),
                                 QStringLiteral("All Displays"), 1);
}

const QByteArray kDisplayId = "37D8832A-2D66-02CA-B9F7-8F30A301B230";

// `json` with `key` removed, or set to `value`.
QByteArray without(const QByteArray& json, const char* key)
{
    // Removing a key that isn't there leaves the object unchanged. A misspelled key would
    // therefore give a document that still decodes, and the failure test would report it.
    QJsonObject object = Platform::Json::parseObject(json);
    object.remove(QLatin1String(key));
    return Platform::Json::serialize(object);
}

QByteArray with(const QByteArray& json, const char* key, const QJsonValue& value)
{
    QJsonObject object = Platform::Json::parseObject(json);
    // Insert replaces the value of a key that exists and adds the key otherwise, so a misspelled
    // key would leave the real field intact.
    object.insert(QLatin1String(key), value);
    return Platform::Json::serialize(object);
}

// Where decoding `json` as a T failed; none when it decoded.
template <typename T>
std::optional<QString> failurePath(const QByteArray& json)
{
    // Only a DecodingError is turned into a path; any other exception leaves the function and
    // fails the calling test. The decoded value is dropped, since callers want only the place of
    // the failure.
    try {
        fromJSONData<T>(json);
    } catch (const Platform::Json::DecodingError& error) {
        return error.path();
    }
    // An empty optional means success. It stays distinct from every error, because an error always
    // yields a string, whatever text its path holds.
    return std::nullopt;
}

Platform::Timestamp date2001(double seconds) { return Platform::Timestamp::fromSecondsSince2001(seconds); }
}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without that ending. Both names must be changed together, and the
// names given to QFETCH must match the column names, with the same types.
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
        // Encoding is compared byte for byte, so every row must hold the JSON exactly as the
        // writer lays it out, with no spaces and with id before name.
        QCOMPARE(toJSONData(target), json);
        QCOMPARE(fromJSONData<DisplayTarget>(json), target);
    }

    void displayTargetLeniencies()
    {
        // Unknown keys are ignored in three places: beside the case key, inside the object of a
        // case without fields, and beside id and name.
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
        // Having no known case key and having several are the same error, so the first five rows
        // share this text.
        const QString keys = QStringLiteral("Invalid number of keys found, expected one.");
        QTest::newRow("two cases") << QByteArray(R"({"allDisplays":{},"mainDisplay":{}})") << "" << keys;
        QTest::newRow("all three") << QByteArray(R"({"allDisplays":{},"mainDisplay":{},"display":{}})") << "" << keys;
        // The count looks at whether a key is present, not at its value. If null were skipped,
        // this document would hold one case and decode as the main display.
        QTest::newRow("null counts as a key") << QByteArray(R"({"allDisplays":null,"mainDisplay":{}})") << "" << keys;
        // Only the known case names are counted: "other" is ignored, which leaves zero keys
        // instead of one.
        QTest::newRow("none") << QByteArray(R"({"other":{}})") << "" << keys;
        QTest::newRow("empty") << QByteArray("{}") << "" << keys;
        // With exactly one case key the count passes and decoding goes on into the case's object,
        // so the path now names the field inside it.
        QTest::newRow("display without name") << QByteArray(R"({"display":{"id":"a"}})") << "display.name"
                                              << "required key is missing";
        QTest::newRow("display id as number") << QByteArray(R"({"display":{"id":1,"name":"b"}})") << "display.id"
                                              << "expected a string, found a number";
        // The single key is accepted first and its value is checked afterwards, so the error
        // points at the case itself.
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
            // Reached only when decoding threw nothing; without it, a malformed document that was
            // accepted would let the row pass with no check made.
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
        // The name takes part in equality too: the same display id under a new name is a different
        // target.
        QVERIFY(a != renamed);
        QVERIFY(DisplayTarget::allDisplays() != DisplayTarget::mainDisplay());
        QCOMPARE(qHash(a), qHash(DisplayTarget::display(QStringLiteral("1"), QStringLiteral("Same"))));
        // Equal values must hash alike, but unequal ones may collide in general. Since a and b
        // differ only in the id, this stricter check shows that the id goes into the hash.
        QVERIFY(qHash(a) != qHash(b));
        QCOMPARE(DisplayTarget::allDisplays().title(), QStringLiteral("All Displays"));
        QCOMPARE(DisplayTarget::mainDisplay().title(), QStringLiteral("Main Display"));
        QCOMPARE(renamed.title(), QStringLiteral("Other"));
    }

    void sources()
    {
        // The order of the list is part of the check. The outer parentheses keep the preprocessor
        // from splitting the braced list at its comma into extra macro arguments.
        QCOMPARE(WallpaperSources::allCases(), (QList<WallpaperSource>{WallpaperSource::today, WallpaperSource::random}));
        QCOMPARE(title(WallpaperSource::today), QStringLiteral("Today"));
        QCOMPARE(title(WallpaperSource::random), QStringLiteral("Random"));
        QCOMPARE(toJSONData(WallpaperSource::random), QByteArray(R"("random")"));
        QCOMPARE(fromJSONData<WallpaperSource>(R"("today")"), WallpaperSource::today);
        // Raw names are case-sensitive. An unknown name throws when it comes through JSON, while
        // fromRaw reports it by an empty optional.
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<WallpaperSource>(R"("Today")"));
        QVERIFY(!fromRaw<WallpaperSource>(u"Random"));
    }

    void intervals_data()
    {
        QTest::addColumn<WallpaperRotationInterval>("interval");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("title");
        // The raw value is the number of hours, so seconds are raw times 3600: for 6 that is
        // 21600. The 24-hour row keeps to this but has a title of its own, "Daily".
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
        // The qualifier is needed because the fetched local variable named title hides the
        // function.
        QCOMPARE(ZarnKit::title(interval), title);
        // An interval is stored as a bare number such as 6, not as a name or an object.
        QCOMPARE(toJSONData(interval), QByteArray::number(raw));
        QCOMPARE(fromJSONData<WallpaperRotationInterval>(QByteArray::number(raw)), interval);
    }

    void unknownIntervalsAreRefused()
    {
        QVERIFY(!fromRawValue<WallpaperRotationInterval>(0));
        // A whole number of hours is not enough; the value must be one of the listed cases.
        QVERIFY(!fromRawValue<WallpaperRotationInterval>(48));
        // Two ways to fail: 2 has the right JSON type but matches no case, and "daily" is a case
        // name where a number is expected.
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<WallpaperRotationInterval>("2"));
        QVERIFY_THROWS_EXCEPTION(Platform::Json::DecodingError, fromJSONData<WallpaperRotationInterval>(R"("daily")"));
        QCOMPARE(WallpaperRotationIntervals::allCases().size(), 5);
    }

    void historyEntryJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<WallpaperHistoryEntry>("entry");
        QTest::addColumn<bool>("roundTrips");
        // The shared part ends in a comma, so that each row can append the remaining keys. All
        // keys stand in alphabetical order, as the writer emits them, which the byte comparison
        // relies on.
        const QByteArray common = R"("date":787000000.25,"displayTargetTitle":"All Displays","failedDisplayCount":1,)"
                                  R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","imageUrl":"https://images.example/4021/full.jpg",)";
        QTest::newRow("with source") << "{" + common + R"("source":"random","trigger":"automatic","wallpaperID":4021})"
                                     << historyEntry(WallpaperSource::random) << true;
        // An entry without a source is written with the key left out, not with a null.
        QTest::newRow("without source") << "{" + common + R"("trigger":"automatic","wallpaperID":4021})"
                                        << historyEntry(std::nullopt) << true;
        // A null source reads as no source, but writing drops the key. The bytes differ from the
        // input, hence false in the last column.
        QTest::newRow("null source") << "{" + common + R"("source":null,"trigger":"automatic","wallpaperID":4021})"
                                     << historyEntry(std::nullopt) << false;
        // Hex digits of either case give the same id, but it is written back in upper case, so
        // this row can't match byte for byte. The copy of the shared part is needed because
        // replace, prepend and append change the array in place.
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
        // Holds only for rows already in the writer's own form. The check after it covers every
        // row, as it compares values instead of bytes.
        if (roundTrips) QCOMPARE(toJSONData(entry), json);
        QCOMPARE(fromJSONData<WallpaperHistoryEntry>(toJSONData(entry)), entry);
    }

    void historyEntryFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        // Starting from a document the encoder itself produced means that each row has exactly one
        // fault, so the reported path can come from nothing else.
        const QByteArray valid = toJSONData(historyEntry(WallpaperSource::today));
        QTest::newRow("unknown trigger") << with(valid, "trigger", QStringLiteral("scheduled")) << "trigger";
        QTest::newRow("trigger in another case") << with(valid, "trigger", QStringLiteral("Manual")) << "trigger";
        QTest::newRow("unknown source") << with(valid, "source", QStringLiteral("favourite")) << "source";
        QTest::newRow("id not a uuid") << with(valid, "id", QStringLiteral("4021")) << "id";
        // QUuid::fromString accepts braces, so a decoder that relied on it alone would let this
        // text through. The stored form must have none.
        QTest::newRow("id in braces") << with(valid, "id", QStringLiteral("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")) << "id";
        QTest::newRow("date as text") << with(valid, "date", QStringLiteral("2025-12-09T10:00:00Z")) << "date";
        QTest::newRow("wallpaper id as text") << with(valid, "wallpaperID", QStringLiteral("4021")) << "wallpaperID";
        // A fraction is refused, not rounded or cut to a whole number.
        QTest::newRow("fractional failure count") << with(valid, "failedDisplayCount", 1.5) << "failedDisplayCount";
        QTest::newRow("null image url") << with(valid, "imageUrl", QJsonValue::Null) << "imageUrl";
        // The source is absent from this list because an entry may lack it; each key named here is
        // required.
        for (const char* key : {"id", "date", "trigger", "wallpaperID", "imageUrl", "displayTargetTitle", "failedDisplayCount"})
            QTest::addRow("missing %s", key) << without(valid, key) << QString::fromLatin1(key);
    }

    // Each bad document is decoded twice, alone and as the second element of a list whose first
    // element is valid. A failure at "trigger" must then be reported as "[1].trigger", counting
    // elements from zero.
    void historyEntryFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QCOMPARE(failurePath<WallpaperHistoryEntry>(json), std::optional(path));
        // A list fails as a whole, naming the element.
        QCOMPARE(failurePath<QList<WallpaperHistoryEntry>>("[" + toJSONData(historyEntry(std::nullopt)) + "," + json + "]"),
                 std::optional("[1]." + path));
    }

    void historyEntryIdentity()
    {
        // Both entries share every field but the id, so the id alone is enough to make them
        // unequal.
        QVERIFY(historyEntry(WallpaperSource::today) != historyEntry(WallpaperSource::today, QUuid::createUuid()));
        QVERIFY(historyEntry(WallpaperSource::today) != historyEntry(std::nullopt));
        QCOMPARE(toRaw(WallpaperChangeTrigger::manual), QStringLiteral("manual"));
        QCOMPARE(fromRaw<WallpaperChangeTrigger>(u"automatic"), std::optional(WallpaperChangeTrigger::automatic));
        QVERIFY(!fromRaw<WallpaperChangeTrigger>(u"Automatic"));
    }

    void settingsRoutes()
    {
        const QList<MacSettingsRoute> routes = MacSettingsRoutes::allCases();
        // This must come before the loop, which pairs routes, URLs and raw values by position. A
        // different count or order stops the test here, before any index could run past the
        // shorter lists.
        QCOMPARE(routes, (QList<MacSettingsRoute>{MacSettingsRoute::root, MacSettingsRoute::about, MacSettingsRoute::login}));
        const QStringList urls{QStringLiteral("zarn://settings/"), QStringLiteral("zarn://settings/about"), QStringLiteral("zarn://settings/login")};
        const QStringList rawValues{QString(), QStringLiteral("about"), QStringLiteral("login")};
        for (qsizetype i = 0; i < routes.size(); ++i) {
            QCOMPARE(url(routes[i]).toString(QUrl::FullyEncoded), urls[i]);
            QCOMPARE(macSettingsRoute(url(routes[i])), std::optional(routes[i]));
            QCOMPARE(toRaw(routes[i]), rawValues[i]);
            QCOMPARE(fromRaw<MacSettingsRoute>(rawValues[i]), std::optional(routes[i]));
        }
        // A set drops duplicates, so a size of three shows that the routes are distinct and can be
        // hashed.
        QCOMPARE(QSet<MacSettingsRoute>(routes.begin(), routes.end()).size(), 3);
    }

    void settingsRouteFromURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<MacSettingsRoute>>("route");
        // A typed empty optional is needed because a value streamed into a row must have the
        // column's exact type; std::nullopt has a type of its own.
        const std::optional<MacSettingsRoute> none;

        QTest::newRow("no path") << QStringLiteral("zarn://settings") << std::optional(MacSettingsRoute::root);
        QTest::newRow("one slash") << QStringLiteral("zarn://settings/") << std::optional(MacSettingsRoute::root);
        // Scheme and host ignore case, and QUrl puts them in lower case. The path keeps its case,
        // which is why "About" is refused further down.
        QTest::newRow("capital scheme and host") << QStringLiteral("ZARN://SETTINGS/about") << std::optional(MacSettingsRoute::about);
        QTest::newRow("login") << QStringLiteral("zarn://settings/login") << std::optional(MacSettingsRoute::login);
        // %61 is the letter a. It needs no encoding in a URL, so both spellings mean the same
        // path.
        QTest::newRow("encoded letter") << QStringLiteral("zarn://settings/%61bout") << std::optional(MacSettingsRoute::about);
        QTest::newRow("capital path") << QStringLiteral("zarn://settings/About") << none;
        // The path must match exactly. A trailing slash is tolerated only for the root, where it
        // is the whole path.
        QTest::newRow("second slash") << QStringLiteral("zarn://settings/about/") << none;
        QTest::newRow("two slashes only") << QStringLiteral("zarn://settings//") << none;
        // An encoded slash is data within a path segment, not a separator, and must not be taken
        // for one.
        QTest::newRow("encoded slash") << QStringLiteral("zarn://settings/%2Fabout") << none;
        QTest::newRow("query") << QStringLiteral("zarn://settings/login?from=menu") << none;
        // A bare question mark counts as a query even though nothing follows it, so testing the
        // query text for emptiness would not be enough.
        QTest::newRow("empty query") << QStringLiteral("zarn://settings/login?") << none;
        QTest::newRow("fragment") << QStringLiteral("zarn://settings/about#top") << none;
        QTest::newRow("port") << QStringLiteral("zarn://settings:8080/about") << none;
        QTest::newRow("user") << QStringLiteral("zarn://user@settings/about") << none;
        // As with the empty query, the @ alone marks user information as present, even with no
        // name before it.
        QTest::newRow("empty user") << QStringLiteral("zarn://@settings/about") << none;
        // The path here is that of the root and the host is right, so the password is the only
        // ground for refusal.
        QTest::newRow("password") << QStringLiteral("zarn://:secret@settings/") << none;
        QTest::newRow("host open") << QStringLiteral("zarn://open/about") << none;
        // The third slash ends an empty host, so "about" is a path with no "settings" before it.
        // In the next row there is no // at all, and "settings" becomes part of the path instead
        // of the host.
        QTest::newRow("no host") << QStringLiteral("zarn:///about") << none;
        QTest::newRow("no authority") << QStringLiteral("zarn:settings/about") << none;
        QTest::newRow("other scheme") << QStringLiteral("https://settings/about") << none;
        // A space is not allowed in a host, so the URL is invalid and must give no route.
        QTest::newRow("unparsable") << QStringLiteral("zarn://set tings/") << none;
    }

    void settingsRouteFromURL()
    {
        QFETCH(QString, url);
        QFETCH(std::optional<MacSettingsRoute>, route);
        // Strict mode keeps QUrl from repairing malformed input, so each row tests the text as
        // written.
        QCOMPARE(macSettingsRoute(QUrl(url, QUrl::StrictMode)), route);
    }

    // Stored forms as an earlier version wrote them (keys in field order); this
    // writer sorts the keys, which every reader accepts.
    void automationPreferencesJson_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<WallpaperAutomationPreferences>("preferences");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("all displays")
            << QByteArray(R"({"isEnabled":true,"source":"random","interval":6,"displayTarget":{"allDisplays":{}}})")
            << WallpaperAutomationPreferences(true, WallpaperSource::random, WallpaperRotationInterval::sixHours,
                                              DisplayTarget::allDisplays())
            << QByteArray(R"({"displayTarget":{"allDisplays":{}},"interval":6,"isEnabled":true,"source":"random"})");
        // The @ stands for the display id in both documents. The replacement changes every @ in
        // the text, so the character must not be used elsewhere in this row.
        QTest::newRow("one display")
            << QByteArray(R"({"isEnabled":true,"source":"today","interval":24,"displayTarget":{"display":{"id":"@","name":"DELL U2720Q"}}})")
                   .replace('@', kDisplayId)
            << WallpaperAutomationPreferences(true, WallpaperSource::today, WallpaperRotationInterval::daily,
                                              DisplayTarget::display(QString::fromLatin1(kDisplayId), QStringLiteral("DELL U2720Q")))
            << QByteArray(R"({"displayTarget":{"display":{"id":"@","name":"DELL U2720Q"}},"interval":24,"isEnabled":true,"source":"today"})")
                   .replace('@', kDisplayId);
        // The unknown key is skipped on reading and therefore gone from the written form.
        QTest::newRow("off, main display, unknown key ignored")
            << QByteArray(R"({"isEnabled":false,"source":"today","interval":1,"displayTarget":{"mainDisplay":{}},"extra":[1]})")
            << WallpaperAutomationPreferences(false, WallpaperSource::today, WallpaperRotationInterval::oneHour,
                                              DisplayTarget::mainDisplay())
            << QByteArray(R"({"displayTarget":{"mainDisplay":{}},"interval":1,"isEnabled":false,"source":"today"})");
    }

    void automationPreferencesJson()
    {
        QFETCH(QByteArray, stored);
        QFETCH(WallpaperAutomationPreferences, preferences);
        QFETCH(QByteArray, written);
        QCOMPARE(fromJSONData<WallpaperAutomationPreferences>(stored), preferences);
        QCOMPARE(toJSONData(preferences), written);
        // Reading the written form as well shows that the order of the keys has no effect on the
        // value.
        QCOMPARE(fromJSONData<WallpaperAutomationPreferences>(written), preferences);
    }

    void automationPreferencesFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        const QByteArray valid = R"({"isEnabled":true,"source":"random","interval":6,"displayTarget":{"allDisplays":{}}})";
        QTest::newRow("interval 2") << with(valid, "interval", 2) << "interval";
        QTest::newRow("interval as text") << with(valid, "interval", QStringLiteral("6")) << "interval";
        QTest::newRow("fractional interval") << with(valid, "interval", 6.5) << "interval";
        QTest::newRow("source in another case") << with(valid, "source", QStringLiteral("Today")) << "source";
        // A number is not converted to a boolean, even 1.
        QTest::newRow("enabled as a number") << with(valid, "isEnabled", 1) << "isEnabled";
        // Preferences need a source, so null is an error here, unlike in a history entry, where it
        // means none.
        QTest::newRow("null source") << with(valid, "source", QJsonValue::Null) << "source";
        // Each case would be valid alone. The count of case keys fails on the target as a whole,
        // so the path stops at the field and names neither case.
        QTest::newRow("two display cases") << with(valid, "displayTarget", QJsonObject{{"allDisplays", QJsonObject()},
                                                                                     {"mainDisplay", QJsonObject()}})
                                           << "displayTarget";
        for (const char* key : {"isEnabled", "source", "interval", "displayTarget"})
            QTest::addRow("missing %s", key) << without(valid, key) << QString::fromLatin1(key);
    }

    void automationPreferencesFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QCOMPARE(failurePath<WallpaperAutomationPreferences>(json), std::optional(path));
    }

    void automationRuntimeJson_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<WallpaperAutomationRuntimeStatus>("status");
        QTest::addColumn<QByteArray>("written");
        // The next run is 21600 seconds, or six hours, after the success. Members left out of the
        // initializer keep their defaults, so a failure count of 0 and no failure text are
        // expected, and the absent text is not written.
        QTest::newRow("after a success")
            << QByteArray(R"({"lastSuccess":787000000.25,"nextRun":787021600.25,"consecutiveFailures":0})")
            << WallpaperAutomationRuntimeStatus{.lastSuccess = date2001(787000000.25), .nextRun = date2001(787021600.25)}
            << QByteArray(R"({"consecutiveFailures":0,"lastSuccess":787000000.25,"nextRun":787021600.25})");
        QTest::newRow("after two failures")
            << QByteArray(R"({"lastSuccess":787000000.25,"lastFailure":"Offline","nextRun":787000600.5,"consecutiveFailures":2})")
            << WallpaperAutomationRuntimeStatus{.lastSuccess = date2001(787000000.25), .lastFailure = QStringLiteral("Offline"),
                                                .nextRun = date2001(787000600.5), .consecutiveFailures = 2}
            << QByteArray(R"({"consecutiveFailures":2,"lastFailure":"Offline","lastSuccess":787000000.25,"nextRun":787000600.5})");
        // The count is the one required key, and it is written even when it is 0. The empty
        // optional fields leave no trace.
        QTest::newRow("only the count") << QByteArray(R"({"consecutiveFailures":0})") << WallpaperAutomationRuntimeStatus{}
                                        << QByteArray(R"({"consecutiveFailures":0})");
        // The stored flag is true, yet the expected status leaves it at its default, so a reader
        // that took it over would fail the comparison.
        QTest::newRow("nulls are absent, a stored waiting flag is ignored")
            << QByteArray(R"({"lastSuccess":null,"lastFailure":null,"nextRun":null,"consecutiveFailures":7,"isWaitingForScreen":true})")
            << WallpaperAutomationRuntimeStatus{.consecutiveFailures = 7} << QByteArray(R"({"consecutiveFailures":7})");
        // The number counts seconds from 2001, and fromMicroseconds counts from 1970. One day and
        // one microsecond before 2001 is 86400000001 microseconds, subtracted from the offset
        // between the two. The row shows that negative times and the last microsecond survive both
        // directions.
        QTest::newRow("dates before 2001 and in microseconds")
            << QByteArray(R"({"nextRun":-86400.000001,"consecutiveFailures":1})")
            << WallpaperAutomationRuntimeStatus{.nextRun = Platform::Timestamp::fromMicroseconds(
                                                    Platform::Timestamp::kSecondsFrom1970To2001 * 1000000LL - 86400000001LL),
                                                .consecutiveFailures = 1}
            << QByteArray(R"({"consecutiveFailures":1,"nextRun":-86400.000001})");
    }

    void automationRuntimeJson()
    {
        QFETCH(QByteArray, stored);
        QFETCH(WallpaperAutomationRuntimeStatus, status);
        QFETCH(QByteArray, written);
        QCOMPARE(fromJSONData<WallpaperAutomationRuntimeStatus>(stored), status);
        QCOMPARE(toJSONData(status), written);
    }

    void automationRuntimeFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        const QByteArray valid = R"({"lastSuccess":787000000.25,"lastFailure":"x","nextRun":787000600,"consecutiveFailures":2})";
        QTest::newRow("missing count") << without(valid, "consecutiveFailures") << "consecutiveFailures";
        // Null means absent for the optional fields, but the count is required, so null fails just
        // as a missing key does.
        QTest::newRow("null count") << with(valid, "consecutiveFailures", QJsonValue::Null) << "consecutiveFailures";
        QTest::newRow("fractional count") << with(valid, "consecutiveFailures", 2.5) << "consecutiveFailures";
        QTest::newRow("date as text") << with(valid, "nextRun", QStringLiteral("2025-12-09T10:00:00Z")) << "nextRun";
        QTest::newRow("failure as a number") << with(valid, "lastFailure", 3) << "lastFailure";
    }

    void automationRuntimeFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        QCOMPARE(failurePath<WallpaperAutomationRuntimeStatus>(json), std::optional(path));
    }

    // The waiting flag counts for equality but is never stored.
    void automationRuntimeWaitingFlag()
    {
        const WallpaperAutomationRuntimeStatus waiting{.consecutiveFailures = 1, .isWaitingForScreen = true};
        // The trip through JSON loses the flag, so the result equals a status with the same count
        // and the flag off, and differs from the one that was written.
        const auto decoded = fromJSONData<WallpaperAutomationRuntimeStatus>(toJSONData(waiting));
        QCOMPARE(decoded.isWaitingForScreen, false);
        QVERIFY(decoded != waiting);
        QCOMPARE((WallpaperAutomationRuntimeStatus{.consecutiveFailures = 1}), decoded);
    }

    void updatingIntervals()
    {
        using enum UpdatingInterval;
        // The offered list runs from longest to shortest and leaves out minutes5, which still has
        // a raw value and a duration below. This order is unrelated to the raw values.
        QCOMPARE(UpdatingIntervals::all(), (QList<UpdatingInterval>{minutes60, minutes30, minutes10}));
        // The position in this table is the raw value: minutes30 is 0, minutes60 is 1, minutes10
        // is 2 and minutes5 is 3. Sorting the rows by duration would break the test.
        const QList<std::pair<UpdatingInterval, double>> table{{minutes30, 1800}, {minutes60, 3600}, {minutes10, 600}, {minutes5, 300}};
        for (qsizetype raw = 0; raw < table.size(); ++raw) {
            const auto [interval, seconds] = table.at(raw);
            QCOMPARE(toRawValue(interval), raw);
            QCOMPARE(id(interval), raw);
            QCOMPARE(fromRawValue<UpdatingInterval>(raw), std::optional(interval));
            QCOMPARE(timeInterval(interval), seconds);
        }
        // The nearest values outside the range 0 to 3, one on each side, must give no interval.
        QVERIFY(!fromRawValue<UpdatingInterval>(4));
        QVERIFY(!fromRawValue<UpdatingInterval>(-1));
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header.
ZARN_TEST_GUILESS_MAIN(EngineValuesTest)
#include "tst_EngineValues.moc"
