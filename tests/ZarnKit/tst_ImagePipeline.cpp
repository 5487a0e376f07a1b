// The image pipeline against the local catalogue server: shared retrievals,
// the disk cache keyed without "sign" (also for a new process), answers that
// are no picture, scaled decoding, the disk cache's limit, size and clear,
// and pictures of one host that wait their turn to be sent.
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Mac/ImageFileDownload.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"
#include "JpegImage.h"

#include "Platform/Await.h"
#include "Platform/ObjectCache.h"
#include "Platform/RedirectLoop.h"
#include "Platform/TransferSlots.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/PictureBytes.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/ShortDeadlines.h"
#include "tests/support/TestAwait.h"
#include "tests/support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using ZarnKit::ImagePipeline;
using ZarnKit::ImagePipelineError;
using ZarnKit::ZarnRemoteResource;

namespace {

const QByteArray kSecret = QByteArrayLiteral("Vb3nK8qL1mZ6xC0wR5tY9uI2oP4aS7dF");

ZarnRemoteResource resource(const QString& address) { return ZarnRemoteResource(QUrl(address)); }

// The kind of ImagePipelineError the retrieval threw; absent when it gave a picture.
std::optional<ImagePipelineError::Kind> failureOf(ImagePipeline& pipeline, const QString& address)
{
    try {
        Platform::waitFor(pipeline.retrieveImage(resource(address)));
        return std::nullopt;
    } catch (const ImagePipelineError& e) {
        return e.kind();
    }
}

QStringList entryFiles(const QString& folder) { return QDir(folder).entryList(QDir::Files); }

}  // namespace

class tst_ImagePipeline : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;

    QString picture(qint64 id, QSize size = {640, 360}) const { return ZarnTesting::imageURL(server_->serverURL(), id, size); }
    qsizetype served(qint64 id) const
    {
        qsizetype count = 0;
        for (const auto& recorded : server_->requests())
            if (recorded.request.path == QStringLiteral("/images/%1").arg(id)) ++count;
        return count;
    }

private slots:
    void init()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        server_ = std::make_unique<ZarnTesting::CatalogueServer>(kSecret);
        QVERIFY(!server_->start().isEmpty());
    }

    void cleanup()
    {
        server_.reset();
        environment_.reset();
    }

    // Views that ask for one picture at once, at the same or at different
    // sizes, share one request; later asks are answered from memory.
    void oneRequestPerPicture()
    {
        ImagePipeline pipeline;
        QSignalSpy finished(&pipeline, &ImagePipeline::retrievalFinished);
        QImage first, second, small;
        auto ask = [&](QImage& into, QSize size) -> QCoro::Task<> {
            QCoro::Task<QImage> retrieval = pipeline.retrieveImage(resource(picture(1)), size);
            into = co_await std::move(retrieval);
        };
        QCoro::Task<> a = ask(first, {});
        QCoro::Task<> b = ask(second, {});
        QCoro::Task<> c = ask(small, {160, 90});
        QTRY_VERIFY_WITH_TIMEOUT(!first.isNull() && !second.isNull() && !small.isNull(), 60000);
        QCOMPARE(first.size(), QSize(640, 360));
        QCOMPARE(second, first);
        QCOMPARE(small.size(), QSize(160, 90));
        QCOMPARE(served(1), 1);

        QVERIFY(pipeline.cachedImage(resource(picture(1))));
        QVERIFY(pipeline.cachedImage(resource(picture(1)), {160, 90}));
        QCOMPARE(pipeline.cachedImage(resource(picture(1)), {80, 45}), std::nullopt);
        QCOMPARE(Platform::waitFor(pipeline.retrieveImage(resource(picture(1)))), first);
        QCOMPARE(served(1), 1);
    }

    // The disk entry is named by the SHA-256 of the address without "sign":
    // another signature, another pipeline and another process all find it.
    void anotherSignatureHitsTheDisk()
    {
        const QString signedOnce = picture(2) + QStringLiteral("&sign=aaaa");
        const QString signedAgain = picture(2) + QStringLiteral("&sign=bbbb");
        {
            ImagePipeline pipeline;
            QCOMPARE(Platform::waitFor(pipeline.retrieveImage(resource(signedOnce))).size(), QSize(640, 360));
            const QString expected = QString::fromLatin1(
                QCryptographicHash::hash(resource(signedOnce).cacheKey().toUtf8(), QCryptographicHash::Sha256).toHex());
            QCOMPARE(entryFiles(pipeline.diskFolder()), QStringList{expected});
            QCOMPARE(QDir(pipeline.diskFolder()).absolutePath(), QDir(environment_->cacheHome() + QStringLiteral("/zarn/Images")).absolutePath());
        }
        ImagePipeline fresh;  // an empty memory cache
        QCOMPARE(Platform::waitFor(fresh.retrieveImage(resource(signedAgain), {64, 36})).size(), QSize(64, 36));
        QCOMPARE(served(2), 1);

        // The probe's server never answers (this process waits for it without
        // an event loop): what it shows comes from the disk.
        const ZarnTest::ProbeRun again = ZarnTest::runProbe(QStringLiteral(ZARN_IMAGE_PROBE), {picture(2) + QStringLiteral("&sign=cccc")},
                                                            environment_->processEnvironment());
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.standardOutput.trimmed(), QByteArray("image 640x360"));
        QCOMPARE(served(2), 1);
    }

    // What is no picture is refused, never kept, and asked again next time.
    void answersThatAreNoPicture_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("kind");
        const int badStatus = int(ImagePipelineError::Kind::badStatus);
        const int notAnImage = int(ImagePipelineError::Kind::notAnImage);
        QTest::newRow("404") << 404 << QByteArray() << QByteArray() << badStatus;
        QTest::newRow("500") << 500 << QByteArray() << QByteArray() << badStatus;
        QTest::newRow("an HTML page") << 200 << QByteArray("<html><body>Not here</body></html>") << QByteArray("text/html") << notAnImage;
        QTest::newRow("text as a JPEG") << 200 << QByteArray("certainly not a JPEG") << QByteArray() << notAnImage;
        QTest::newRow("empty body") << 200 << QByteArray("") << QByteArray() << notAnImage;
        // A JPEG cut off inside its header.
        QTest::newRow("cut-off JPEG") << 200 << ZarnTesting::generateJpeg(3, {64, 64}).left(200) << QByteArray() << notAnImage;
    }

    void answersThatAreNoPicture()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, kind);
        ZarnTesting::CatalogueFault fault;
        fault.status = status;
        if (!body.isNull()) fault.body = body;
        if (!contentType.isEmpty()) fault.contentType = contentType;
        fault.times = 1;
        ImagePipeline pipeline;
        server_->setFault(QStringLiteral("/images/3"), fault);
        QCOMPARE(failureOf(pipeline, picture(3)), std::optional(ImagePipelineError::Kind(kind)));
        QCOMPARE(entryFiles(pipeline.diskFolder()), QStringList());
        QCOMPARE(pipeline.cachedImage(resource(picture(3))), std::nullopt);
        QCOMPARE(failureOf(pipeline, picture(3)), std::nullopt);
        QCOMPARE(served(3), 2);
    }

    // A thumbnail behind a chain of redirects arrives; one hop too many fails.
    void followsRedirectChains_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("two redirects") << 2 << true;
        QTest::newRow("three redirects") << 3 << true;
        QTest::newRow("one more than allowed") << Platform::RedirectOptions::kMaximumRedirects + 1 << false;
    }

    void followsRedirectChains()
    {
        QFETCH(int, hops);
        QFETCH(bool, arrives);
        ImagePipeline pipeline;
        const QUrl first = server_->setRedirectChain(hops, QUrl(picture(9)));
        if (arrives) {
            QCOMPARE(ZARN_AWAIT(pipeline.retrieveImage(resource(first.toString()))).size(), QSize(640, 360));
            QCOMPARE(served(9), 1);
        } else {
            QCOMPARE(failureOf(pipeline, first.toString()), std::optional(ImagePipelineError::Kind::requestFailed));
            QCOMPARE(served(9), 0);
        }
    }

    // A byte a second: the picture deadline ends the fetch.
    void aTricklingThumbnailTimesOut()
    {
        ZarnTest::MisbehavingPeer peer;
        peer.start();
        peer.answer("/slow.png", ZarnTest::MisbehavingPeer::trickling("image/png", ZarnTest::pngHeader({64, 48}, 100000)));
        const ZarnTest::ShortDeadlines deadlines;
        ImagePipeline pipeline;
        try {
            Platform::waitFor(pipeline.retrieveImage(resource(peer.url("/slow.png").toString())));
            QFAIL("the thumbnail arrived");
        } catch (const ImagePipelineError& error) {
            QCOMPARE(error.kind(), ImagePipelineError::Kind::requestFailed);
            QVERIFY2(error.describe().contains(QLatin1String("timed out")), qPrintable(error.describe()));
        }
        QVERIFY(peer.endlessBytesSent >= 1);
        QTRY_COMPARE(peer.closedEndlessConnections, 1);
    }

    // Twice as many slow pictures of one host as it is sent at once, then a
    // fast one, by each road of many pictures at once: those that wait for a
    // connection do not time out for their wait (each takes well within the
    // deadline, two in a row would not), and they are sent in the order they
    // were asked for: the fast one after every slow one, however many come
    // after them.
    void picturesOfOneHostWaitTheirTurn_data()
    {
        QTest::addColumn<bool>("throughThePipeline");
        QTest::newRow("image pipeline") << true;
        QTest::newRow("picture download") << false;
    }

    void picturesOfOneHostWaitTheirTurn()
    {
        QFETCH(bool, throughThePipeline);
        constexpr int slowCount = 2 * Platform::TransferSlots::kPerOrigin;
        constexpr std::chrono::milliseconds slowTime(2400);
        const ZarnTest::ShortDeadlines deadlines(std::chrono::milliseconds(4000));
        ZarnTest::MisbehavingPeer peer;
        peer.start();
        peer.trickleIntervalMs = int(slowTime.count()) / ZarnTest::MisbehavingPeer::kSlowPieces;
        const QByteArray png = ZarnTest::pictureBytes({64, 48}, Qt::green);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size());
        for (int i = 0; i < slowCount; ++i)
            peer.answer("/slow" + QByteArray::number(i) + ".png", {head, png, ZarnTest::MisbehavingPeer::Body::slowly});
        peer.answer("/fast.png", {head, png});

        ImagePipeline pipeline;
        QNetworkAccessManager session;
        const QTemporaryDir folder;
        const auto fetch = [&](QUrl url) -> QCoro::Task<> {
            if (throughThePipeline) {
                QCoro::Task<QImage> image = pipeline.retrieveImage(resource(url.toString()), QSize(64, 48));
                co_await std::move(image);
            } else {
                ZarnKit::ImageFileDownload::Request request{
                    .session = &session, .url = url, .folder = folder.path(),
                    .checkAnswer = &ZarnKit::ImageFileDownload::requireImageAnswer};
                QCoro::Task<std::unique_ptr<ZarnKit::ImageFileDownload>> download =
                    ZarnKit::ImageFileDownload::fetch(std::move(request));
                co_await std::move(download);
            }
        };
        QStringList outcomes;
        int slowEnded = 0;
        bool fastEnded = false;
        const auto retrieval = [&](QUrl url, bool slow) -> QCoro::Task<> {
            const qsizetype index = outcomes.size();
            outcomes << QString();
            QString outcome = QStringLiteral("arrived");
            try {
                QCoro::Task<> fetching = fetch(std::move(url));
                co_await std::move(fetching);
            } catch (const Platform::Error& error) {
                outcome = error.describe();
            }
            outcomes[index] = outcome;
            if (slow) ++slowEnded;
            else fastEnded = true;
        };
        std::vector<QCoro::Task<>> running;
        for (int i = 0; i < slowCount; ++i) running.push_back(retrieval(peer.url("/slow" + QByteArray::number(i) + ".png"), true));
        // The first are on their way and the others wait their turn before the fast one is asked for.
        QTRY_COMPARE(peer.heads.size(), Platform::TransferSlots::kPerOrigin);
        QTest::qWait(300);
        running.push_back(retrieval(peer.url("/fast.png"), false));
        QTRY_COMPARE_WITH_TIMEOUT(slowEnded, slowCount, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fastEnded, 10000);
        QCOMPARE(outcomes, QStringList(slowCount + 1, QStringLiteral("arrived")));
        QCOMPARE(peer.heads.size(), slowCount + 1);
        for (int i = 0; i < slowCount; ++i)
            QVERIFY2(peer.heads.at(i).contains("/slow"), peer.heads.at(i).constData());
        QVERIFY(peer.heads.last().contains("/fast.png"));
    }

    // Only web addresses are fetched; nothing else is read.
    void addressesThatAreNotFetched_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/images/1");
        QTest::newRow("no host") << QStringLiteral("http:///images/1");
        QTest::newRow("relative") << QStringLiteral("../../x");
        QTest::newRow("longer scheme") << QStringLiteral("httpx://127.0.0.1/images/1");
    }

    void addressesThatAreNotFetched()
    {
        QFETCH(QString, address);
        ImagePipeline pipeline;
        QCOMPARE(failureOf(pipeline, address), std::optional(ImagePipelineError::Kind::unsupportedURL));
        QCOMPARE(server_->requests().size(), 0);
    }

    // A thumbnail is decoded at the size that fills its frame, never larger
    // than the picture.
    void decodedSizes_data()
    {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("6K into 150 square") << QSize(6016, 3384) << QSize(150, 150) << QSize(266, 150);
        QTest::newRow("portrait into landscape") << QSize(1000, 2000) << QSize(300, 100) << QSize(300, 600);
        QTest::newRow("smaller than the frame") << QSize(100, 50) << QSize(150, 150) << QSize(100, 50);
        QTest::newRow("one side smaller") << QSize(200, 100) << QSize(150, 150) << QSize(200, 100);
        QTest::newRow("no target") << QSize(640, 360) << QSize() << QSize(640, 360);
    }

    void decodedSizes()
    {
        QFETCH(QSize, original);
        QFETCH(QSize, target);
        QFETCH(QSize, decoded);
        QCOMPARE(ImagePipeline::decodedSize(original, target), decoded);
    }

    // The limit is the only thing that changes; the size counts the files
    // and a clear empties both caches, so the next ask fetches again.
    void diskLimitSizeAndClear()
    {
        ImagePipeline pipeline;
        QCOMPARE(pipeline.diskSizeLimit(), ImagePipeline::kDefaultDiskSizeLimit);
        QCOMPARE(Platform::waitFor(pipeline.diskStorageSize()), qint64(0));
        Platform::waitFor(pipeline.retrieveImage(resource(picture(4))));
        const qint64 used = Platform::waitFor(pipeline.diskStorageSize());
        QVERIFY(used > 0);

        pipeline.setDiskSizeLimit(209715200);
        QCOMPARE(pipeline.diskSizeLimit(), qint64(209715200));
        QCOMPARE(Platform::waitFor(pipeline.diskStorageSize()), used);

        Platform::waitFor(pipeline.clearDiskCache());
        QCOMPARE(Platform::waitFor(pipeline.diskStorageSize()), qint64(0));
        QCOMPARE(pipeline.cachedImage(resource(picture(4))), std::nullopt);
        Platform::waitFor(pipeline.retrieveImage(resource(picture(4))));
        QCOMPARE(served(4), 2);

        // A limit set before the cache opens applies once it does.
        ImagePipeline tiny;
        tiny.setDiskSizeLimit(1);
        Platform::waitFor(tiny.retrieveImage(resource(picture(8))));
        QCOMPARE(Platform::waitFor(tiny.diskStorageSize()), qint64(0));

        // A limit lowered below what is stored trims at once.
        for (qint64 id : {5, 6, 7}) Platform::waitFor(pipeline.retrieveImage(resource(picture(id, {1200, 800}))));
        const qint64 full = Platform::waitFor(pipeline.diskStorageSize());
        pipeline.setDiskSizeLimit(full / 2);
        QVERIFY(Platform::waitFor(pipeline.diskStorageSize()) <= full / 2);
    }
};

ZARN_TEST_MAIN(tst_ImagePipeline)
#include "tst_ImagePipeline.moc"
