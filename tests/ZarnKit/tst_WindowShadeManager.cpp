// The window-shade supply against the local catalogue server: the stored
// batch handed out one by one, its refill, the short batches, and the batch
// read by a second process.
#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/JSONHelpers.h"
#include "ZarnKit/Wallpaper/WindowShadeManager.h"
#include "ZarnKit/Wallpaper/WindowShadeManagerError.h"

#include "CatalogueServer.h"

#include "Platform/Await.h"
#include "Platform/ObjectCache.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace ZarnKit;
using Platform::LogFlag;
using ZarnPublicAPI::ZarnWallpaper;
using ZarnTesting::CatalogueFault;

namespace {
const QString kBatchPath = QStringLiteral("/v3/wallpapers/randoms");

// The server's answer: wallpapers with these ids.
QByteArray batch(const QList<qint64>& ids)
{
    QJsonArray array;
    for (const qint64 id : ids) {
        const QString image = QStringLiteral("http://127.0.0.1:9/images/%1").arg(id);
        array.append(QJsonObject{{"id", id}, {"imageUrl", image}, {"mediumThumbnail", image}, {"smallThumbnail", image}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<qint64> idsOf(const QList<ZarnWallpaper>& wallpapers)
{
    QList<qint64> ids;
    for (const ZarnWallpaper& wallpaper : wallpapers) ids.append(wallpaper.id);
    return ids;
}
}  // namespace

class WindowShadeManagerTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    std::shared_ptr<ZarnTest::LogCapture> log_;

    ZarnTesting::CatalogueServer& server() { return fixture_->server(); }
    WindowShadeManager& manager() { return WindowShadeManager::shared(); }
    QList<qint64> cached() { return idsOf(Platform::waitFor(manager().cachedWallpapers())); }
    qsizetype batchRequests() { return server().requests(kBatchPath).size(); }
    qint64 next() { return Platform::waitFor(manager().fetchWallpaper()).value().id; }

    QStringList lines()
    {
        return log_->messages(LogFlag::info, QStringLiteral("WindowShadeManager"));
    }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
    }

    void init()
    {
        fixture_->reset();
        log_->clear();
    }

    // Each row starts and ends with nothing stored.
    void shortBatchesAndFailures_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("thrown");  // empty: the batch's wallpaper 1 is returned
        QTest::newRow("one wallpaper") << batch({1}) << 200 << QString();
        QTest::newRow("none") << batch({}) << 200 << QStringLiteral("noWallpaperFound");
        QTest::newRow("a failing server") << QByteArray("{}") << 404 << QStringLiteral("HTTP 404");
    }

    void shortBatchesAndFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, thrown);
        QCOMPARE(cached(), QList<qint64>());
        server().setFault(kBatchPath, CatalogueFault::withStatus(status, answer));
        if (thrown.isEmpty()) {
            QCOMPARE(next(), 1);
        } else if (status == 200) {
            QVERIFY_THROWS_EXCEPTION(WindowShadeManagerError, Platform::waitFor(manager().fetchWallpaper()));
        } else {
            QVERIFY_THROWS_EXCEPTION(HTTPError, Platform::waitFor(manager().fetchWallpaper()));
        }
        QCOMPARE(batchRequests(), 1);
        QCOMPARE(cached(), QList<qint64>());
        // Nothing was written when the request failed.
        QCOMPARE(lines().contains(QStringLiteral("Updating cached window shade wallpapers: 0")), status == 200);
        QVERIFY(!lines().contains(QStringLiteral("Cached is used out, fetching from remote...")));
    }

    void aBatchOfFiveServesFiveCallsAndRefills()
    {
        server().setFault(kBatchPath, CatalogueFault::withBody(batch({1, 2, 3, 4, 5})));
        QCOMPARE(next(), 1);
        QCOMPARE(batchRequests(), 1);
        QCOMPARE(server().requests(kBatchPath).front().request.query.toString(QUrl::FullyEncoded), QStringLiteral("tagId=52&count=5"));
        QCOMPARE(cached(), (QList<qint64>{2, 3, 4, 5}));
        QCOMPARE(lines(), (QStringList{"Fetching window shade wallpaper...", "No cached wallpaper, loading from api",
                                       "Updating cached window shade wallpapers: 4"}));

        server().setFault(kBatchPath, CatalogueFault::withBody(batch({6, 7, 8, 9, 10})));
        for (const qint64 id : {2, 3, 4}) QCOMPARE(next(), id);
        QCOMPARE(batchRequests(), 1);
        log_->clear();
        QCOMPARE(next(), 5);
        // Taking the last one starts the refill; the call does not wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(cached(), (QList<qint64>{6, 7, 8, 9, 10}), 20000);
        QCOMPARE(batchRequests(), 2);
        QCOMPARE(lines(), (QStringList{"Fetching window shade wallpaper...",
                                       "Using cached window shade wallpaper, remaining count: 1",
                                       "Updating cached window shade wallpapers: 0",
                                       "Cached is used out, fetching from remote...",
                                       "Updating cached window shade wallpapers: 5"}));
        const QList<Platform::LogRecord> records = log_->records();
        QCOMPARE(records.front().function, QStringLiteral("fetchWallpaper()"));
        QCOMPARE(records.at(2).function, QStringLiteral("cachedWallpapers"));

        // The batch is on disk: another process over the same caches takes the next one without a request.
        QProcess probe;
        probe.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        probe.start(QStringLiteral(ZARN_WINDOWSHADE_PROBE));
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("wallpaper 6"));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(batchRequests(), 2);
    }

    void aFailedRefillIsSilent()
    {
        Platform::waitFor(manager().setCachedWallpapers(fromJSONData<QList<ZarnWallpaper>>(batch({9}))));
        server().setFault(kBatchPath, CatalogueFault::withStatus(404));
        QCOMPARE(next(), 9);
        QTRY_COMPARE_WITH_TIMEOUT(batchRequests(), 1, 20000);
        // The refill got its answer: the next call fetches directly.
        server().setFault(kBatchPath, CatalogueFault::withBody(batch({2, 3})));
        QCOMPARE(next(), 2);
        QCOMPARE(batchRequests(), 2);
        QVERIFY(lines().contains(QStringLiteral("No cached wallpaper, loading from api")));
        QCOMPARE(log_->messages(LogFlag::error), QStringList());
        QCOMPARE(cached(), QList<qint64>{3});
    }

    // A storage folder that cannot be made (a file where it belongs) fails
    // the call with that error before any request, so the preview shows its
    // empty state; the program goes on, and the next call, once the folder
    // can be made, is served and keeps its batch again.
    void anUnusableStorageFolderFailsTheCall()
    {
        const QString folder = environment_.cacheHome() + QStringLiteral("/zarn/WindowShadeWallpapers");
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        server().setFault(kBatchPath, CatalogueFault::withBody(batch({4, 5})));

        std::optional<Platform::ObjectCache::StorageError::Kind> failure;
        try {
            (void)Platform::waitFor(manager().fetchWallpaper());
        } catch (const Platform::ObjectCache::StorageError& error) {
            failure = error.kind();
        }
        QCOMPARE(failure, std::optional(Platform::ObjectCache::StorageError::Kind::folderUnavailable));
        QCOMPARE(batchRequests(), 0);

        QVERIFY(QFile::remove(folder));
        QCOMPARE(next(), 4);
        QCOMPARE(cached(), QList<qint64>{5});
        QVERIFY(QFileInfo(folder).isDir());
    }
};

ZARN_TEST_GUILESS_MAIN(WindowShadeManagerTest)
#include "tst_WindowShadeManager.moc"
