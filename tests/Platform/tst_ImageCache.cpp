// The picture loading layer's disk cache, against the local catalogue server.
#include "Platform/ImageCache.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"

#include <QAbstractNetworkCache>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kSecret = QByteArrayLiteral("Vb3nK8qL1mZ6xC0wR5tY9uI2oP4aS7dF");

// The default value, an empty body not from the cache, is also what a load that timed out returns.
struct Loaded {
    QByteArray body;
    bool fromCache = false;
};

// Waits in a local event loop for up to 30 seconds, so tests can use the result in straight order.
Loaded load(QNetworkAccessManager& network, const QUrl& url)
{
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(30000)) return {};
    // Deletion waits for the event loop, so the reply can still be read on the next line.
    reply->deleteLater();
    return {reply->readAll(), reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool()};
}

}  // namespace

class ImageCacheTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        // Must come before any ImageCache is made: the tests expect its folder under this path,
        // away from the user's own cache.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home_.path()));
    }

    // A picture loaded once comes from the disk afterwards, also once the
    // size limit has been changed; the limit is the only thing that changes.
    void keepsPicturesOnDiskUnderItsLimit()
    {
        ZarnTesting::CatalogueServer server(kSecret);
        const QUrl origin = server.start();
        const QUrl picture(ZarnTesting::imageURL(origin, 1003, QSize(64, 36)));

        Platform::ImageCache cache;
        QCOMPARE(cache.diskSizeLimit(), Platform::ImageCache::kDefaultDiskSizeLimit);
        auto* disk = qobject_cast<QNetworkDiskCache*>(cache.network().cache());
        QVERIFY(disk);
        QCOMPARE(disk->maximumCacheSize(), Platform::ImageCache::kDefaultDiskSizeLimit);
        QCOMPARE(QDir(disk->cacheDirectory()).absolutePath(), QDir(home_.path() + QStringLiteral("/zarn/ImageCache")).absolutePath());

        const Loaded first = load(cache.network(), picture);
        QVERIFY(!first.body.isEmpty());
        QVERIFY(!first.fromCache);
        QVERIFY(disk->cacheSize() > 0);

        // 200 MiB, set while a picture is already stored.
        cache.setDiskSizeLimit(209715200);
        QCOMPARE(cache.diskSizeLimit(), 209715200);
        QCOMPARE(disk->maximumCacheSize(), 209715200);
        // The folder must not move with the limit, or the stored picture would no longer be found.
        QCOMPARE(QDir(disk->cacheDirectory()).absolutePath(), QDir(home_.path() + QStringLiteral("/zarn/ImageCache")).absolutePath());

        const Loaded again = load(cache.network(), picture);
        QVERIFY(again.fromCache);
        QCOMPARE(again.body, first.body);
        // Counts the picture requests the server saw. One in total means the second load did not
        // go to the network at all, not even to ask whether the picture had changed.
        qsizetype served = 0;
        for (const auto& recorded : server.requests())
            if (recorded.request.path.startsWith(QStringLiteral("/images/"))) ++served;
        QCOMPARE(served, 1);
    }

    // A limit set before the first picture applies once the cache opens.
    void limitSetBeforeTheFirstLoad()
    {
        Platform::ImageCache cache;
        // Set before network() is first called, so the disk cache does not have to exist yet; the
        // limit must be remembered until it does.
        cache.setDiskSizeLimit(209715200);
        auto* disk = qobject_cast<QNetworkDiskCache*>(cache.network().cache());
        QVERIFY(disk);
        QCOMPARE(disk->maximumCacheSize(), 209715200);
    }
};

QTEST_GUILESS_MAIN(ImageCacheTest)
#include "tst_ImageCache.moc"
