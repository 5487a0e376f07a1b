/*
 * Checks storage caching, cloud status and feature promotions against their real shared managers.
 * Qt Test runs the slots in declaration order, with initTestCase first and each _data slot just
 * before the test it feeds. The slots share one environment, the cache folder, the persisted
 * settings and the promotion manager, so state left by one slot is visible to later ones. Caches
 * are written and read through futures that the tests block on, and failed reads arrive as
 * exceptions that a helper turns into an error kind.
 */
#include "ZarnKit/AppConfig.h"
#include "ZarnKit/CacheManager.h"
#include "ZarnKit/CloudStatusManager.h"
#include "ZarnKit/DefaultCache.h"
#include "ZarnKit/FeaturePromotionManager.h"

#include "Velmora/App.h"
#include "Velmora/AppEnv.h"
#include "Velmora/EnvSettingsEntry.h"
#include "Velmora/PersistStore.h"

#include "Platform/AppPaths.h"
#include "Platform/Await.h"
#include "Platform/Keychain.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QtTest>

using namespace ZarnKit;
using Platform::ObjectCache::Expiry;
using Platform::ObjectCache::StorageError;
using Velmora::PersistStore;

namespace {

// The round trip relies on toJson and fromJson using the same two keys. Both are required on
// reading, so a stored value of another shape cannot become a Bookmark.
struct Bookmark {
    QString title;
    QList<QString> tags;
    bool operator==(const Bookmark&) const = default;

    static Bookmark fromJson(const Platform::Json::Reader& reader)
    {
        return {reader.required<QString>(QStringLiteral("title")), reader.required<QList<QString>>(QStringLiteral("tags"))};
    }
    QJsonObject toJson() const
    {
        return Platform::Json::Writer().set(QStringLiteral("title"), title).set(QStringLiteral("tags"), tags).object();
    }
};

// Turns a failed read into a value that QCOMPARE can check. An empty result means the read
// succeeded; an exception other than StorageError passes through and fails the test.
template <typename T>
std::optional<StorageError::Kind> readError(const DefaultCache<T>& cache, const QString& key)
{
    try {
        Platform::waitFor(cache.object(key));
    } catch (const StorageError& error) {
        return error.kind();
    }
    return std::nullopt;
}

}  // namespace

class CachesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The backend is swapped before the app is set up, so that keychain access during setup
        // already goes to memory.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        Velmora::App::shared().setup(std::make_shared<MainAppConfig>());
    }

    void defaultConfigurations()
    {
        const auto memory = CacheManager::defaultMemoryConfig();
        QCOMPARE(memory.expiry, Expiry::never());
        QCOMPARE(memory.countLimit, 0);
        QCOMPARE(memory.totalCostLimit, 100);
        const auto disk = CacheManager::defaultDiskConfig();
        QCOMPARE(disk.name, QStringLiteral("zarn"));
        QCOMPARE(disk.expiry, Expiry::never());
        QCOMPARE(disk.maxSize, 104857600);
        // No directory is configured, yet the next test finds the files under the application's
        // caches folder.
        QVERIFY(!disk.directory);
    }

    void valuesOutliveTheirCache()
    {
        const Bookmark bookmark{QStringLiteral("Dünen"), {QStringLiteral("sand"), QStringLiteral("sky")}};
        {
            // The writer is destroyed before the reader is constructed, so the value has to come
            // from storage that outlives a cache object.
            DefaultCache<Bookmark> writer;
            Platform::waitFor(writer.setObject(bookmark, QStringLiteral("bookmark")));
            // An expiry one second in the past makes the entry stale from the moment it is
            // written, so no sleep is needed.
            Platform::waitFor(writer.setObject({QStringLiteral("Old"), {}}, QStringLiteral("expired"),
                                               Expiry::date(Platform::Timestamp::now().addingSeconds(-1))));
        }
        DefaultCache<Bookmark> reader;
        QCOMPARE(Platform::waitFor(reader.object(QStringLiteral("bookmark"))), bookmark);
        QCOMPARE(readError(reader, QStringLiteral("expired")), std::optional(StorageError::Kind::notFound));
        QCOMPARE(readError(reader, QStringLiteral("never written")), std::optional(StorageError::Kind::notFound));
        // Under the application's caches folder, in the storage named "zarn".
        const QDir folder(Platform::AppPaths::cachesFolder() + QStringLiteral("/zarn"));
        // Two entries were written but only "bookmark" may still have a file, so the expired one
        // must be gone by now. The count also depends on no earlier slot having written to this
        // folder.
        QCOMPARE(folder.entryList(QDir::Files).size(), 1);
        QVERIFY(folder.absolutePath().startsWith(environment_.cacheHome()));
    }

    void valuesOfAnotherShapeFailToDecode()
    {
        DefaultCache<QList<QString>> lists;
        Platform::waitFor(lists.setObject({QStringLiteral("a")}, QStringLiteral("shape")));
        DefaultCache<Bookmark> bookmarks;
        // The kind is decodingFailed and not notFound, which shows that caches of different value
        // types share one set of keys.
        QCOMPARE(readError(bookmarks, QStringLiteral("shape")), std::optional(StorageError::Kind::decodingFailed));
    }

    void cloudStatusIsFalseWithoutAnAccount()
    {
        QVERIFY(!PersistStore::getKeychain(ZarnUserSettingsEntry::userCloudKitID));
        QCOMPARE(CloudStatusManager::shared().iCloudStatusSubject.value(), false);
    }

    // The build must be text holding a signed 64-bit integer in ASCII digits, and below 128. A
    // value that cannot be parsed gives no promotion: -9223372036854775809 is numerically far
    // below 128 but overflows, so it yields false.
    void promotionForExistingUsers_data()
    {
        QTest::addColumn<QVariant>("installBuild");
        QTest::addColumn<bool>("promoted");
        QTest::newRow("127") << QVariant(QStringLiteral("127")) << true;
        QTest::newRow("128") << QVariant(QStringLiteral("128")) << false;
        QTest::newRow("plus sign") << QVariant(QStringLiteral("+12")) << true;
        QTest::newRow("negative") << QVariant(QStringLiteral("-3")) << true;
        QTest::newRow("smallest 64-bit") << QVariant(QStringLiteral("-9223372036854775808")) << true;
        QTest::newRow("beyond 64 bits") << QVariant(QStringLiteral("-9223372036854775809")) << false;
        QTest::newRow("leading zeros") << QVariant(QStringLiteral("0042")) << true;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("sign only") << QVariant(QStringLiteral("-")) << false;
        QTest::newRow("space") << QVariant(QStringLiteral(" 12")) << false;
        QTest::newRow("fraction") << QVariant(QStringLiteral("12.0")) << false;
        QTest::newRow("Arabic-Indic digits") << QVariant(QStringLiteral("١٢")) << false;
        QTest::newRow("not text") << QVariant(qlonglong(12)) << false;
        QTest::newRow("absent") << QVariant() << false;
    }

    void promotionForExistingUsers()
    {
        QFETCH(QVariant, installBuild);
        QFETCH(bool, promoted);
        auto& manager = FeaturePromotionManager::shared();
        const auto promotion = FeaturePromotion::setWallpaperShortcutForExistingUsers;
        // The previous row ended by marking this promotion as shown. Without clearing it, each
        // later row that expects a promotion would fail.
        manager.clearFeaturePromotionShownState(promotion);
        PersistStore::set(Velmora::EnvSettingsEntry::installBuild, installBuild);

        QCOMPARE(manager.hasFeaturePromotion(promotion), promoted);
        QCOMPARE(manager.homeFeaturePromotion(), promoted ? std::optional(promotion) : std::nullopt);
        manager.setFeaturePromotionShown(promotion);
        QVERIFY(!manager.hasFeaturePromotion(promotion));
        QVERIFY(!manager.homeFeaturePromotion());
    }

    void promotionsShownOnce_data()
    {
        QTest::addColumn<FeaturePromotion>("promotion");
        QTest::addColumn<QString>("storedKey");
        QTest::newRow("detail page") << FeaturePromotion::setWallpaperShortcutDetailPage
                                     << "$zarn_feature_promotion_setWallpaperShortcutDetailPage";
        QTest::newRow("first install") << FeaturePromotion::setWallpaperShortcutFirstInstall
                                       << "$zarn_feature_promotion_setWallpaperShortcutFirstInstall";
    }

    void promotionsShownOnce()
    {
        QFETCH(FeaturePromotion, promotion);
        QFETCH(QString, storedKey);
        QCOMPARE(featurePromotionFromRaw(toRaw(promotion)), std::optional(promotion));
        auto& manager = FeaturePromotionManager::shared();
        // Nothing is cleared beforehand, so this relies on earlier slots not having marked these
        // two promotions as shown.
        QVERIFY(manager.hasFeaturePromotion(promotion));
        manager.setFeaturePromotionShown(promotion);
        QVERIFY(!manager.hasFeaturePromotion(promotion));
        // The stored value is the build it was shown at, under the promotion's own key.
        QCOMPARE(PersistStore::get(storedKey), QVariant(Velmora::AppEnv::build()));
        manager.clearFeaturePromotionShownState(promotion);
        QVERIFY(manager.hasFeaturePromotion(promotion));
    }

private:
    // Constructed with the test object, so it is in place before initTestCase runs and lasts until
    // the last slot has finished.
    ZarnTest::TestEnvironment environment_;
};

ZARN_TEST_GUILESS_MAIN(CachesTest)
#include "tst_Caches.moc"
