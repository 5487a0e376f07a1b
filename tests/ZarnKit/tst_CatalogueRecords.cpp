// The remote configuration and the collection records in their JSON forms.
#include "ZarnKit/API/RemoteConfig.h"
#include "ZarnKit/API/ZarnCollection.h"
#include "ZarnKit/JSONHelpers.h"

#include "tests/support/GuardedTestMain.h"

#include <QJsonDocument>
#include <QtTest>

using namespace ZarnKit;

namespace {
// Comparing parsed objects makes key order and spacing irrelevant. Text that does not parse gives
// an empty object, so it would look the same as "{}".
QJsonObject objectOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// Matches, field for field, the notification in the JSON of everyFieldRoundTrips and the text
// expected by descriptionListsEveryField, so a change here must be made in both. The negative
// moreCount shows that counts are not limited to zero and above.
RemoteNotification fullNotification()
{
    return {.id = QStringLiteral("n1"),
            .style = QStringLiteral("banner"),
            .url = QStringLiteral("https://example.test/n"),
            .title = QStringLiteral("Title"),
            .subtitle = QStringLiteral("Sub"),
            .images = QList<QString>{QStringLiteral("a.png")},
            .homeCount = 3,
            .moreCount = -4,
            .backgroundColor = QStringLiteral("#112233")};
}
}  // namespace

// Decoding is strict about types and required keys but lenient about unknown ones, and these slots
// pin down both sides. Each slot builds its own values, so none depends on another having run.
class CatalogueRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void emptyObjectLeavesEveryFieldAbsent()
    {
        const RemoteConfig config = RemoteConfig::fromJSONData("{}");
        QVERIFY(!config.reviewBuild);
        QVERIFY(!config.showInpiration);
        QVERIFY(!config.todayShortcuts);
        QVERIFY(!config.notification);
        QCOMPARE(config.toJSONData(), QByteArray("{}"));
    }

    void everyFieldRoundTrips()
    {
        // Adjacent raw and ordinary literals join into one JSON text; only the ordinary ones need
        // their quotes escaped.
        const QByteArray json = R"({"reviewBuild":212,"todayShortcuts":"t","randomShortcuts":"r","helperShortcuts":"h",)"
            "\"progressShortcuts\":\"p\",\"notification\":{\"id\":\"n1\",\"style\":\"banner\",\"url\":\"https://example.test/n\","
            R"("title":"Title","subtitle":"Sub","images":["a.png"],"homeCount":3,"moreCount":-4,"backgroundColor":"#112233"},)"
            "\"showInpiration\":true,\"apiBaseUrl\":\"http://127.0.0.1:1/v3\",\"onboardingPreviewShare\":0.25,"
            R"("onboardingConfigID":"cfg","onboardingIntents":["live","x"],"onboardingCollections":{"live":"c1"},)"
            R"("onboardingDesignWeights":{"glass":1,"bento":2.5},"unknownKey":[1,2]})";
        const RemoteConfig config = RemoteConfig::fromJSONData(json);
        QCOMPARE(config.reviewBuild, std::optional<qint64>(212));
        QCOMPARE(config.notification, std::optional(fullNotification()));
        QCOMPARE(config.onboardingDesignWeights->value(QStringLiteral("glass")), 1.0);
        QCOMPARE(config.onboardingIntents, std::optional(QList<QString>{QStringLiteral("live"), QStringLiteral("x")}));

        // Unknown keys are accepted on decoding but not kept, so unknownKey has to leave the
        // expected object before the comparison.
        QJsonObject expected = objectOf(json);
        expected.remove(QStringLiteral("unknownKey"));
        QCOMPARE(objectOf(config.toJSONData()), expected);
        // Encoded again after decoding its own output, nothing changes.
        QCOMPARE(RemoteConfig::fromJSONData(config.toJSONData()).toJSONData(), config.toJSONData());
    }

    // The path names the place of the failure: dots join nested keys, brackets hold a zero-based
    // index, and an empty path means the root itself. For example, in ["live",3] the number is the
    // second element, giving onboardingIntents[1].
    void wrongShapesFailTheWholeRecord_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("review build as text") << QByteArray(R"({"reviewBuild":"212"})") << "reviewBuild";
        // A fraction is rejected and not truncated to 1.
        QTest::newRow("review build with fraction") << QByteArray(R"({"reviewBuild":1.5})") << "reviewBuild";
        QTest::newRow("empty notification") << QByteArray(R"({"notification":{}})") << "notification.id";
        // The style, subtitle, images and backgroundColor are missing here too, but they are
        // optional, so the first complaint is about moreCount.
        QTest::newRow("notification without counts")
            << QByteArray(R"({"notification":{"id":"a","url":"u","title":"t","homeCount":1}})") << "notification.moreCount";
        QTest::newRow("weight as text") << QByteArray(R"({"onboardingDesignWeights":{"glass":"1"}})")
                                        << "onboardingDesignWeights.glass";
        QTest::newRow("intent as number") << QByteArray(R"({"onboardingIntents":["live",3]})") << "onboardingIntents[1]";
        QTest::newRow("not an object") << QByteArray("[]") << "";
    }

    void wrongShapesFailTheWholeRecord()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            RemoteConfig::fromJSONData(json);
            // Reached only when decoding returns normally. An exception of another type is not
            // caught here and fails the test as well.
            QFAIL("decoded a malformed configuration");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void nullNotificationIsAbsent()
    {
        // An explicit null counts as a missing key, whereas an empty object is a present
        // notification and fails on its missing id.
        QVERIFY(!RemoteConfig::fromJSONData(R"({"notification":null})").notification);
    }

    void standardHoldsSixKeys()
    {
        const RemoteConfig& standard = RemoteConfig::standard();
        QCOMPARE(standard.reviewBuild, std::optional<qint64>(-1));
        // Comparing with a filled optional tells an explicit false from an absent field, which a
        // plain truth test would not.
        QCOMPARE(standard.showInpiration, std::optional(false));
        const QJsonObject object = objectOf(standard.toJSONData());
        // QJsonObject returns its keys sorted, so the expected list is in alphabetical order.
        QCOMPARE(object.keys(), (QStringList{"helperShortcuts", "progressShortcuts", "randomShortcuts", "reviewBuild",
                                             "showInpiration", "todayShortcuts"}));
        QCOMPARE(object.value(QStringLiteral("reviewBuild")).toInteger(), -1);
        QSet<QString> links;
        for (const auto& link : {standard.todayShortcuts, standard.randomShortcuts, standard.helperShortcuts,
                                 standard.progressShortcuts}) {
            // Must come before the dereferences below, which are undefined on an empty optional.
            QVERIFY(link);
            QVERIFY(QUrl(*link).isValid());
            links.insert(*link);
        }
        // The set drops duplicates, so a size of four proves that the four links differ.
        QCOMPARE(links.size(), 4);
        QCOMPARE(RemoteConfig::fromJSONData(standard.toJSONData()).toJSONData(), standard.toJSONData());
    }

    // JSON has no form for NaN or infinity, so encoding must throw, both for a value inside a map
    // and for a plain field.
    void numbersJsonCannotHoldAreNotEncoded()
    {
        RemoteConfig config;
        config.onboardingDesignWeights = QMap<QString, double>{{QStringLiteral("glass"), qQNaN()}};
        QVERIFY_THROWS_EXCEPTION(Platform::Json::EncodingError, config.toJSONData());
        // The NaN is removed first, so that the second exception can only come from the infinity.
        config.onboardingDesignWeights.reset();
        config.onboardingPreviewShare = qInf();
        QVERIFY_THROWS_EXCEPTION(Platform::Json::EncodingError, config.toJSONData());
    }

    void descriptionListsEveryField()
    {
        RemoteConfig config;
        config.reviewBuild = 7;
        config.notification = fullNotification();
        config.onboardingDesignWeights = QMap<QString, double>{{QStringLiteral("glass"), 1.0}};
        // Set optionals appear as Optional(...) and unset ones as nil, while required fields such
        // as homeCount stand bare. Strings are quoted, and a whole double keeps its decimal, so
        // 1.0 does not become 1.
        QCOMPARE(config.describe(),
                 QStringLiteral(
                     "RemoteConfig(reviewBuild: Optional(7), todayShortcuts: nil, randomShortcuts: nil, helperShortcuts: nil, "
                     "progressShortcuts: nil, notification: Optional(RemoteNotification(id: \"n1\", style: Optional(\"banner\"), "
                     "url: \"https://example.test/n\", title: \"Title\", subtitle: Optional(\"Sub\"), images: "
                     "Optional([\"a.png\"]), homeCount: 3, moreCount: -4, backgroundColor: Optional(\"#112233\"))), "
                     "showInpiration: nil, apiBaseUrl: nil, onboardingPreviewShare: nil, onboardingConfigID: nil, "
                     "onboardingIntents: nil, onboardingCollections: nil, onboardingDesignWeights: Optional([\"glass\": 1.0]))"));
    }

    // A missing list and an empty one must stay distinct in equality, in hashing and in JSON,
    // where the first has no key and the second is written as [].
    void notificationImagesAbsentAndEmptyDiffer()
    {
        RemoteNotification absent = fullNotification();
        absent.images.reset();
        RemoteNotification empty = fullNotification();
        empty.images = QList<QString>{};
        QVERIFY(!objectOf(toJSONData(absent)).contains(QStringLiteral("images")));
        QCOMPARE(objectOf(toJSONData(empty)).value(QStringLiteral("images")), QJsonValue(QJsonArray()));
        QVERIFY(absent != empty);
        QVERIFY(qHash(absent) != qHash(empty));
        // Two separately built but equal values must hash alike, or lookups in hashed containers
        // would miss.
        QCOMPARE(qHash(fullNotification()), qHash(fullNotification()));
    }

    void codingKeys()
    {
        QCOMPARE(RemoteConfig::codingKey(u"onboardingDesignWeights"), std::optional(RemoteConfig::CodingKeys::onboardingDesignWeights));
        // Keys are matched by exact spelling: the JSON name is showInpiration, and this variant is
        // not recognised.
        QVERIFY(!RemoteConfig::codingKey(u"showInspiration"));
        QVERIFY(!RemoteConfig::codingKey(0));
        QCOMPARE(RemoteNotification::codingKey(u"backgroundColor"), std::optional(RemoteNotification::CodingKeys::backgroundColor));
        // Keys are found by name only. RemoteNotification has nine fields, so 8 would be the last
        // zero-based position, yet it gives nothing.
        QVERIFY(!RemoteNotification::codingKey(8));
    }

    // Null for author and headerLinks decodes as absent, and the extra keys are ignored both in
    // the collection and in the nested wallpaper.
    void collectionDecodes()
    {
        const auto collection = fromJSONData<ZarnCollection>(R"({"id":"c1","name":"Blue","author":null,)"
            "\"headerLinks\":null,\"wallpapers\":[{\"id\":7,\"mediumThumbnail\":\"https://x.test/7.jpg\",\"identifier\":\"L7\","
            "\"livePhotoVideo\":\"https://x.test/7.mov\",\"extra\":true}],\"extra\":1}");
        QCOMPARE(collection.id, QStringLiteral("c1"));
        QVERIFY(!collection.author);
        QVERIFY(!collection.headerLinks);
        QCOMPARE(collection.wallpapers.size(), 1);
        QCOMPARE(collection.wallpapers.first().identifier, std::optional<QString>(QStringLiteral("L7")));
        // The round trip compares decoded values and not text, since the unknown keys of the input
        // are not part of the record.
        QCOMPARE(fromJSONData<ZarnCollection>(toJSONData(collection)), collection);
    }

    // The rows cover a missing top-level key, a wrong type inside an array element, and required
    // keys missing from optional parts. Leaving out author or headerLinks is allowed, but once
    // present each must be complete.
    void collectionFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("no wallpapers") << QByteArray(R"({"id":"c","name":"n"})") << "wallpapers";
        QTest::newRow("wallpaper id as text")
            << QByteArray(R"({"id":"c","name":"n","wallpapers":[{"id":"7","mediumThumbnail":"t"}]})") << "wallpapers[0].id";
        QTest::newRow("link without url")
            << QByteArray(R"({"id":"c","name":"n","wallpapers":[],"headerLinks":[{"text":"a"}]})") << "headerLinks[0].url";
        QTest::newRow("author without name")
            << QByteArray(R"({"id":"c","name":"n","wallpapers":[],"author":{"id":1,"showName":true}})") << "author.name";
    }

    void collectionFailures()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            fromJSONData<ZarnCollection>(json);
            QFAIL("decoded a malformed collection");
        } catch (const Platform::Json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void emptyAndAbsentHeaderLinksDiffer()
    {
        const auto absent = fromJSONData<ZarnCollection>(R"({"id":"c","name":"n","wallpapers":[]})");
        const auto empty = fromJSONData<ZarnCollection>(R"({"id":"c","name":"n","wallpapers":[],"headerLinks":[]})");
        // Equality and hash must agree on the difference, so the presence of the list has to count
        // in both.
        QVERIFY(absent != empty);
        QVERIFY(qHash(absent) != qHash(empty));
        QVERIFY(!objectOf(toJSONData(absent)).contains(QStringLiteral("headerLinks")));
        const auto link = fromJSONData<ZarnCollectionHeaderLink>("{\"url\":\"https://x.test\"}");
        QVERIFY(!link.text);
        // The link carries no id of its own in the JSON; id() gives back its url.
        QCOMPARE(link.id(), QStringLiteral("https://x.test"));
    }
};

ZARN_TEST_GUILESS_MAIN(CatalogueRecordsTest)
#include "tst_CatalogueRecords.moc"
