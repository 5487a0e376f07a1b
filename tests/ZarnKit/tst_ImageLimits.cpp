// Bodies and pictures from a server that misbehaves, against every road by
// which an image reaches this program: the wallpaper downloads, the shortcut
// actions' downloads and the screens' image pipeline. Each answer is refused
// early, memory stays flat and no file is left behind.
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Intents/GetTodayWallpaperIntentHandler.h"
#include "ZarnKit/Intents/IntentImageFile.h"
#include "ZarnKit/Intents/IntentsError.h"
#include "ZarnKit/Mac/ImageFileDownload.h"
#include "ZarnKit/Mac/WallpaperDownloadError.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "CatalogueServer.h"

#include "tests/support/CatalogueFixture.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MisbehavingImageServer.h"
#include "tests/support/PictureBytes.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/AppPaths.h"
#include "Platform/Await.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QtTest>

using namespace ZarnKit;
using Answer = ZarnTest::MisbehavingImageServer::Answer;
using Platform::LogFlag;

namespace {
// Typed as qint64 so that products such as 64 * kMiB match the qint64 column of the limits table
// without a cast; QTest insists that each value streamed into a row has its column's exact type.
constexpr qint64 kMiB = 1024 * 1024;
// What a case may add to this process's resident memory.
constexpr qint64 kStreamedGrowth = 48 * kMiB;
// The pipeline holds a thumbnail's bytes, up to its own limit.
constexpr qint64 kPipelineGrowth = ImagePipeline::kLargestThumbnail + 48 * kMiB;
// The download cases serve their good and bad answers at this one path, so an answer wrongly kept
// for the address would show up when the right picture is served there later.
const QString kPath = QStringLiteral("/wallpapers/photo.jpg");
// Serves both as a body labelled text/html, refused by its type, and as one labelled image/jpeg,
// refused by its bytes.
const QByteArray kPage = "<!DOCTYPE html><html><body>Please sign in</body></html>";
// Expected for a picture that passes the header checks but fails in the decoder. 4000 x 3000
// pixels at 4 bytes each are about 46 MiB, under the 128 MiB limit, so such a picture gets this
// far; 16000 x 16000 are 977 MiB and stop at the header.
const QString kUndecodable = QStringLiteral("notAPicture(\"its pixels do not decode\")");
// A wallpaper is refused by its header before its pixels: the desktop would decode it whole.
const QString k16000Refused = QStringLiteral("notAPicture(\"its 16000 x 16000 pixels take 977 MiB decoded, more than 128 MiB\")");

// Runs a download to its end and hands back what it threw, or a null pointer when it succeeded.
// The task is moved because a QCoro task cannot be copied, and the URL of a successful download is
// dropped.
std::exception_ptr failureOf(QCoro::Task<QUrl> task)
{
    try {
        Platform::waitFor(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Turns every outcome into text, success included, so that one QCOMPARE covers them all and a
// mismatch prints what really happened.
QString describe(const std::exception_ptr& failure)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so a null one falls through to the "<no
        // failure>" text.
        if (failure) std::rethrow_exception(failure);
    } catch (const Platform::Error& error) {
        return error.describe();
    } catch (...) {
        return QStringLiteral("<not a Platform::Error>");
    }
    return QStringLiteral("<no failure>");
}

// A file that cannot be opened reads as empty, which never equals the non-empty pictures it is
// compared with.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shortcut actions' common step for a wallpaper 7 at `url`.
IntentImageFile shortcutStep(const QUrl& url)
{
    // The id 7 differs from the 1234 used with the download service, and it comes back in the
    // logged failure that limits() compares.
    return {.handler = IntentImageFile::Handler::today, .eventName = QStringLiteral("GetTodayWallpaper"),
            .wallpaperId = 7, .imageUrl = url.toString()};
}

// Every file under `folder`, hidden ones included.
QStringList filesIn(const QString& folder)
{
    // Names only, sorted, without descending into subfolders. A folder that does not exist gives
    // an empty list, so a comparison with an empty list holds whether or not the folder was ever
    // created.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
}  // namespace

// Lets an Answer be stored in a test table column and fetched back by QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Answer)

class ImageLimitsTest : public QObject {
    Q_OBJECT

private:
    // Members are built in this order and destroyed in reverse, so the environment is in place
    // before the others and outlives them. session_ has to stay ahead of service_, which is given
    // its address.
    ZarnTest::TestEnvironment environment_;
    std::unique_ptr<ZarnTest::CatalogueFixture> fixture_;
    ZarnTest::MisbehavingImageServer peer_;
    std::shared_ptr<ZarnTest::LogCapture> log_;
    QNetworkAccessManager session_;
    WallpaperDownloadService service_{&session_};

    // Streaming hundreds of MiB takes a sanitizer build on a loaded machine
    // longer than the usual bound of a wait.
    static constexpr std::chrono::seconds kStreamingWaitBound{120};

    static QString wallpaperFolder() { return Platform::AppPaths::cachesFolder() + QStringLiteral("/ZarnWallpapers"); }

    // Looks at the caches folder itself and at the wallpaper folder inside it, so a partial file
    // left in either one is seen. Names from the inner folder carry its prefix, which tells the
    // two apart in a failed comparison.
    QStringList leftFiles() const
    {
        QStringList files = filesIn(Platform::AppPaths::cachesFolder());
        for (const QString& file : filesIn(wallpaperFolder())) files << QStringLiteral("ZarnWallpapers/") + file;
        return files;
    }

private slots:
    void initTestCase()
    {
        fixture_ = std::make_unique<ZarnTest::CatalogueFixture>();
        log_ = ZarnTest::LogCapture::install();
        // A reading of 0 each time would make every growth 0, and the memory checks would pass
        // without measuring anything.
        QVERIFY(ZarnTest::residentBytes() > 0);
    }

    // Runs before each test function and also before each row of a table, so rows share neither
    // log entries nor wallpaper files.
    void init()
    {
        // What the peer still sends on a refused answer's connection counts for no later case.
        QTRY_COMPARE(peer_.openConnections(), 0);
        fixture_->reset();
        // limits() compares the complete list of Downloader errors with a single entry; one left
        // from an earlier row would break that.
        log_->clear();
        // Cases that end with a good download leave their file behind, while others expect
        // leftFiles() to be empty and reuse the id 1234 at the same address.
        QDir(wallpaperFolder()).removeRecursively();
    }

    // Each row gives one answer and what the roads make of it. Downloads are compared by their
    // full error text, the pipeline by the error's kind alone, since its limits differ from
    // theirs.
    void limits_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("downloadError");
        QTest::addColumn<QString>("pipelineError");  // the kind
        // Checked for the two download roads, not for the pipeline. Rows refused by their headers
        // still allow 64 MiB, because the peer goes on filling socket buffers until the connection
        // closes.
        QTest::addColumn<qint64>("mostSent");      // body bytes the peer may have sent

        // Only its first 64 bytes go into the oversized rows: enough to start like a JPEG, so that
        // size or status is what gets those answers refused.
        const QByteArray jpeg = ZarnTest::pictureBytes({64, 48}, Qt::blue, "JPEG");
        const QString tooLarge = QStringLiteral("tooLarge(%1)").arg(ImageFileDownload::kLargestImage);
        // The declared length alone exceeds the limit, so the refusal must come long before the
        // body is through: at most 64 of 300 MiB may have been sent.
        QTest::newRow("300 MiB image, declared")
            << Answer{.contentType = "image/jpeg", .prefix = jpeg.left(64), .size = 300 * kMiB}
            << tooLarge << "tooLarge" << 64 * kMiB;
        // No length is announced, so the limit can only be met by counting what arrives. The peer
        // may therefore send the whole of kLargestImage plus the 64 MiB of slack.
        QTest::newRow("endless chunked image/jpeg")
            << Answer{.contentType = "image/jpeg", .prefix = jpeg.left(64), .size = std::nullopt}
            << tooLarge << "tooLarge" << ImageFileDownload::kLargestImage + 64 * kMiB;
        // With the length left undeclared, only the content type can cause an early refusal here.
        QTest::newRow("huge text/html")
            << Answer{.contentType = "text/html", .prefix = kPage, .size = 1024 * kMiB, .declaresLength = false}
            << "unsupportedContentType(Optional(\"text/html\"))" << "notAnImage" << 64 * kMiB;
        // The type claims a picture and the size is tiny, so only a look at the bytes can refuse
        // it. The whole page may be sent.
        QTest::newRow("HTML page as image/jpeg")
            << Answer{.contentType = "image/jpeg", .prefix = kPage, .size = kPage.size()}
            << "notAPicture(\"its bytes are not a known picture format\")" << "notAnImage" << qint64(kPage.size());
        // Qt does not follow a 300, so its headers are judged with the first of the body.
        QTest::newRow("endless 300 with a Location")
            << Answer{.contentType = "image/jpeg", .prefix = jpeg.left(64), .size = std::nullopt, .status = 300,
                      .extraHeaders = "Location: /elsewhere.jpg\r\n"}
            << "httpStatus(300)" << "badStatus" << ImageFileDownload::kLargestImage + 64 * kMiB;
        // Redirects stay on the web: nothing is read from a local file.
        QTest::newRow("redirect to a local file")
            << Answer{.contentType = "image/jpeg", .size = 0, .status = 302,
                      .extraHeaders = "Location: file:///etc/hostname\r\n"}
            << "Network error 301: Refused a redirect to the \"file\" scheme." << "requestFailed" << qint64(0);
        // Each side is over the limit of 16384, so the declared dimensions are refused before any
        // decoded size is worked out. The 16000 x 16000 rows stay just under that limit and meet
        // the memory check instead.
        const QByteArray bomb = ZarnTest::pngHeader({100000, 100000}, 4096);
        QTest::newRow("100000 x 100000 pixels in a few bytes")
            << Answer{.contentType = "image/png", .prefix = bomb, .size = bomb.size() + 4096}
            << "notAPicture(\"it declares 100000 x 100000 pixels, more than 16384 x 16384\")" << "notAnImage"
            << bomb.size() + qint64(4096);
        // Headers that read as a picture, over bytes that are none.
        const QByteArray large = ZarnTest::pngHeader({16000, 16000}, quint32(64 * kMiB));
        QTest::newRow("16000 x 16000 header over junk")
            << Answer{.contentType = "image/png", .prefix = large, .size = 8 * kMiB}
            << k16000Refused << "notAnImage" << 8 * kMiB;
        // Small enough to pass both header checks, so the refusal must come from trying to decode
        // the junk.
        const QByteArray wallpaperSized = ZarnTest::pngHeader({4000, 3000}, quint32(64 * kMiB));
        QTest::newRow("4000 x 3000 header over junk")
            << Answer{.contentType = "image/png", .prefix = wallpaperSized, .size = 8 * kMiB}
            << kUndecodable << "notAnImage" << 8 * kMiB;
        // The one row where the two limits part: 200 MiB is within the download limit, so the body
        // is taken whole and fails in the decoder, while the pipeline stops it as larger than a
        // thumbnail may be.
        QTest::newRow("JPEG header followed by 200 MiB of junk")
            << Answer{.contentType = "image/jpeg", .prefix = ZarnTest::jpegHeader({64, 48}), .size = 200 * kMiB}
            << kUndecodable << "tooLarge" << 200 * kMiB;
    }

    // Sends one answer down the three roads in turn. The sent and resident counters only mean
    // something as differences, so they are read again before each road that checks them.
    void limits()
    {
        const Platform::ScopedWaitBound bound(kStreamingWaitBound);
        QFETCH(Answer, answer);
        QFETCH(QString, downloadError);
        QFETCH(QString, pipelineError);
        QFETCH(qint64, mostSent);
        peer_.answer(kPath, answer);
        const QUrl url = peer_.url(kPath);

        // The wallpaper download service.
        qint64 sentBefore = peer_.sentBodyBytes();
        qint64 residentBefore = ZarnTest::residentBytes();
        QCOMPARE(describe(failureOf(service_.download(1234, url))), downloadError);
        // Bodies of up to 200 MiB are taken whole in some rows, so growth below 48 MiB shows that
        // the body is not gathered in memory.
        QVERIFY2(ZarnTest::residentBytes() - residentBefore < kStreamedGrowth,
                 qPrintable(QString::number(ZarnTest::residentBytes() - residentBefore)));
        QVERIFY2(peer_.sentBodyBytes() - sentBefore <= mostSent, qPrintable(QString::number(peer_.sentBodyBytes() - sentBefore)));
        QCOMPARE(leftFiles(), QStringList());
        // Asks the service itself as well as the folder: a refused answer must not count as a
        // cached wallpaper.
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, url.toString()), std::nullopt);

        // The shortcut actions' download.
        sentBefore = peer_.sentBodyBytes();
        residentBefore = ZarnTest::residentBytes();
        const IntentImageFile step = shortcutStep(url);
        // The action surfaces an IntentsError whatever the cause, so the precise reason is checked
        // through the log below.
        QVERIFY_THROWS_EXCEPTION(IntentsError, Platform::waitFor(IntentImageFile::run(step)));
        QVERIFY2(ZarnTest::residentBytes() - residentBefore < kStreamedGrowth,
                 qPrintable(QString::number(ZarnTest::residentBytes() - residentBefore)));
        QVERIFY(peer_.sentBodyBytes() - sentBefore <= mostSent);
        // The whole list is compared, so exactly one error may have been logged under this
        // category since init() cleared the log, and its reason must be the one the wallpaper
        // service gave.
        QCOMPARE(log_->messages(LogFlag::error, QStringLiteral("Downloader")),
                 QStringList{QStringLiteral("Download of wallpaper 7 for IntentExtension failed: ") + downloadError});
        QCOMPARE(leftFiles(), QStringList());

        // The screens' image pipeline.
        const QTemporaryDir images;
        // The pipeline gets a fresh folder for each row. The folder is declared first, so it is
        // removed only after the pipeline is gone.
        ImagePipeline pipeline(ImagePipeline::Options{.cacheDirectory = images.path()});
        residentBefore = ZarnTest::residentBytes();
        try {
            Platform::waitFor(pipeline.retrieveImage(ZarnRemoteResource(url), QSize(64, 64)));
            QFAIL("the pipeline took the answer");
        } catch (const ImagePipelineError& error) {
            // The opening bracket ends the kind's name, so a longer kind that merely begins with
            // the same letters does not match.
            QVERIFY2(error.describe().startsWith(pipelineError + QLatin1Char('(')), qPrintable(error.describe()));
        }
        QVERIFY2(ZarnTest::residentBytes() - residentBefore < kPipelineGrowth,
                 qPrintable(QString::number(ZarnTest::residentBytes() - residentBefore)));
        QCOMPARE(filesIn(images.path() + QStringLiteral("/Images")), QStringList());
    }

    // A page served as a picture is never kept, so the right picture served
    // later at the same address is taken; a page an older version kept counts
    // as no file.
    void aPageServedAsAPictureDoesNotPoisonTheCache()
    {
        const Platform::ScopedWaitBound bound(kStreamingWaitBound);
        const QUrl url = peer_.url(kPath);
        peer_.answer(kPath, Answer{.contentType = "image/jpeg", .prefix = kPage, .size = kPage.size()});
        QCOMPARE(describe(failureOf(service_.download(1234, url))),
                 QStringLiteral("notAPicture(\"its bytes are not a known picture format\")"));
        QCOMPARE(leftFiles(), QStringList());

        const QByteArray picture = ZarnTest::pictureBytes({64, 48}, Qt::green, "JPEG");
        peer_.answer(kPath, Answer{.contentType = "image/jpeg", .prefix = picture, .size = picture.size()});
        const QUrl file = Platform::waitFor(service_.download(1234, url));
        QCOMPARE(fileBytes(file.toLocalFile()), picture);
        // Exactly one file may exist: the picture under its final name, with no partial file
        // beside it.
        QCOMPARE(leftFiles(), QStringList{QStringLiteral("ZarnWallpapers/") + file.fileName()});

        // What an older version kept under the final name.
        QFile poisoned(file.toLocalFile());
        QVERIFY(poisoned.open(QIODevice::WriteOnly | QIODevice::Truncate));
        poisoned.write(kPage);
        poisoned.close();
        // The file is still there under the right name, so this holds only because the lookup
        // examines the contents.
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, url.toString()), std::nullopt);
        // The page is not returned from disk; the picture is fetched again and takes its place
        // under the same file URL.
        QCOMPARE(Platform::waitFor(service_.download(1234, url)), file);
        QCOMPARE(fileBytes(file.toLocalFile()), picture);
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, url.toString()), std::optional(file));
    }

    // A picture whose header reads but whose pixels do not decode is kept by
    // no road, so the right picture served later at the same address is
    // taken; one that an older version kept gives way to it.
    void undecodablePicturesDoNotPoisonTheCaches_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<QString>("downloadError");
        QByteArray junk(kMiB, Qt::Uninitialized);
        // The values cycle through 0 to 252: index 36 gives 252 and index 37 gives 6. The byte
        // 0xFF never occurs, so the junk cannot contain a JPEG marker by chance, and it is the
        // same on every run.
        for (qsizetype i = 0; i < junk.size(); ++i) junk[i] = char(i * 7 % 253);
        const QByteArray jpeg = ZarnTest::pictureBytes({640, 480}, Qt::red, "JPEG");
        QTest::newRow("16000 x 16000 PNG header over junk")
            << QByteArray("image/png") << ZarnTest::pngHeader({16000, 16000}, kMiB) + junk << k16000Refused;
        QTest::newRow("16000 x 16000 JPEG header over junk")
            << QByteArray("image/jpeg") << ZarnTest::jpegHeader({16000, 16000}) + junk << k16000Refused;
        QTest::newRow("4000 x 3000 PNG header over junk")
            << QByteArray("image/png") << ZarnTest::pngHeader({4000, 3000}, kMiB) + junk << kUndecodable;
        QTest::newRow("4000 x 3000 JPEG header over junk")
            << QByteArray("image/jpeg") << ZarnTest::jpegHeader({4000, 3000}) + junk << kUndecodable;
        // Two thirds of a real JPEG: the header and the first rows are good, and both the rest of
        // the pixels and the end marker are missing.
        QTest::newRow("JPEG cut short") << QByteArray("image/jpeg") << jpeg.left(jpeg.size() * 2 / 3) << kUndecodable;
        // libjpeg makes up the rows that are missing and finds the end marker it expects.
        QTest::newRow("16000 x 16000 JPEG with short scan data")
            << QByteArray("image/jpeg") << ZarnTest::jpegWithShortScan({16000, 16000}) << k16000Refused;
        // Ends properly though a third of the data is gone, so looking for the end marker would
        // not be enough to refuse it. The + binds tighter than <<, so the marker joins the picture
        // bytes before they enter the row.
        QTest::newRow("JPEG cut short, then its end marker")
            << QByteArray("image/jpeg") << jpeg.left(jpeg.size() * 2 / 3) + "\xFF\xD9" << kUndecodable;
    }

    // Goes through three stages at one address: the broken picture is refused by each road, the
    // right one is then taken by each, and finally the broken bytes are planted in the wallpaper
    // file and must give way.
    void undecodablePicturesDoNotPoisonTheCaches()
    {
        const Platform::ScopedWaitBound bound(kStreamingWaitBound);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, broken);
        QFETCH(QString, downloadError);
        const QUrl url = peer_.url(kPath);
        const IntentImageFile step = shortcutStep(url);
        const QTemporaryDir images;
        ImagePipeline pipeline(ImagePipeline::Options{.cacheDirectory = images.path()});
        const QString pipelineFolder = images.path() + QStringLiteral("/Images");

        peer_.answer(kPath, Answer{.contentType = contentType, .prefix = broken, .size = broken.size()});
        QCOMPARE(describe(failureOf(service_.download(1234, url))), downloadError);
        QVERIFY_THROWS_EXCEPTION(IntentsError, Platform::waitFor(IntentImageFile::run(step)));
        try {
            Platform::waitFor(pipeline.retrieveImage(ZarnRemoteResource(url), QSize(64, 64)));
            QFAIL("the pipeline took the broken picture");
        } catch (const ImagePipelineError& error) {
            // The bodies are small here, so the kind must be notAnImage, never tooLarge.
            QCOMPARE(error.kind(), ImagePipelineError::Kind::notAnImage);
        }
        QCOMPARE(leftFiles(), QStringList());
        QCOMPARE(filesIn(pipelineFolder), QStringList());

        const QByteArray picture = ZarnTest::pictureBytes({64, 48}, Qt::green, "JPEG");
        peer_.answer(kPath, Answer{.contentType = "image/jpeg", .prefix = picture, .size = picture.size()});
        const QUrl file = Platform::waitFor(service_.download(1234, url));
        QCOMPARE(fileBytes(file.toLocalFile()), picture);
        QCOMPARE(Platform::waitFor(IntentImageFile::run(step)).data, picture);
        // The picture is fitted into the requested square with its proportions kept: 64 x 48
        // already fills the width of 64 x 64, so it comes back at its own size.
        QCOMPARE(Platform::waitFor(pipeline.retrieveImage(ZarnRemoteResource(url), QSize(64, 64))).size(), QSize(64, 48));
        // Shows that the pipeline does store good pictures in this folder, without which the empty
        // list expected earlier would prove little.
        QCOMPARE(filesIn(pipelineFolder).size(), 1);

        // What an older version kept under the final name.
        QFile poisoned(file.toLocalFile());
        QVERIFY(poisoned.open(QIODevice::WriteOnly | QIODevice::Truncate));
        poisoned.write(broken);
        poisoned.close();
        // The planted bytes differ from row to row, and several carry a readable header, so
        // checking the start of the kept file would not be enough to reject it.
        QCOMPARE(Platform::waitFor(service_.download(1234, url)), file);
        QCOMPARE(fileBytes(file.toLocalFile()), picture);
    }

    // Each format a wallpaper comes in arrives by every road.
    void everyFormatArrives_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("picture");
        QTest::newRow("JPEG") << QByteArray("image/jpeg") << ZarnTest::pictureBytes({64, 48}, Qt::green, "JPEG");
        QTest::newRow("PNG") << QByteArray("image/png") << ZarnTest::pictureBytes({64, 48}, Qt::green, "PNG");
        QTest::newRow("GIF") << QByteArray("image/gif") << ZarnTest::pictureBytes({64, 48}, Qt::green, "GIF");
    }

    void everyFormatArrives()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, picture);
        // Without an extension the path gives no hint of the format, which has to come from the
        // content type or the bytes.
        const QString path = QStringLiteral("/wallpapers/picture");
        peer_.answer(path, Answer{.contentType = contentType, .prefix = picture, .size = picture.size()});
        const QUrl url = peer_.url(path);

        const QUrl file = Platform::waitFor(service_.download(1234, url));
        QCOMPARE(fileBytes(file.toLocalFile()), picture);
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, url.toString()), std::optional(file));
        const IntentImageFile step = shortcutStep(url);
        QCOMPARE(Platform::waitFor(IntentImageFile::run(step)).data, picture);
        const QTemporaryDir images;
        ImagePipeline pipeline(ImagePipeline::Options{.cacheDirectory = images.path()});
        // Half of 64 x 48 in both directions, so the result has exactly the requested size and
        // really was scaled.
        const QImage image = Platform::waitFor(pipeline.retrieveImage(ZarnRemoteResource(url), QSize(32, 24)));
        QCOMPARE(image.size(), QSize(32, 24));
        // The centre of the 32 x 24 image. The bounds leave room around pure green (0, 255, 0)
        // because JPEG is lossy and scaling may shift values slightly.
        const QRgb middle = image.pixel(16, 12);
        QVERIFY2(qGreen(middle) > 240 && qRed(middle) < 16 && qBlue(middle) < 16, qPrintable(QString::number(middle, 16)));
    }

    // Today's shortcut action over the catalogue, whose picture address leads
    // to an endless answer.
    void todaysShortcutWithAnEndlessPicture()
    {
        // Three bytes that open a JPEG are enough to pass as a picture at first, and the body then
        // never ends.
        peer_.answer(kPath, Answer{.contentType = "image/jpeg", .prefix = "\xFF\xD8\xFF", .size = std::nullopt});
        // The catalogue stays well-behaved and only its picture address redirects to the other
        // server, so the handler gets through the catalogue before it meets the endless body.
        fixture_->server().setFault(QStringLiteral("/images/1003"),
                                    ZarnTesting::CatalogueFault::redirect(302, peer_.url(kPath).toEncoded()));
        const qint64 residentBefore = ZarnTest::residentBytes();
        try {
            Platform::waitFor(GetTodayWallpaperIntentHandler().perform());
            QFAIL("the endless answer was taken");
        } catch (const IntentsError& error) {
            // The handler must report the failure as a download that failed, the kind a caller of
            // the action sees, and must not hang on the open connection.
            QCOMPARE(error.kind(), IntentsError::Case::downloadFailed);
        }
        QVERIFY2(ZarnTest::residentBytes() - residentBefore < kStreamedGrowth,
                 qPrintable(QString::number(ZarnTest::residentBytes() - residentBefore)));
        QCOMPARE(leftFiles(), QStringList());
    }
};

ZARN_TEST_GUILESS_MAIN(ImageLimitsTest)
#include "tst_ImageLimits.moc"
