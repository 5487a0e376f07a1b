/*
 * Runs wallpaper downloads against a local catalogue server and some misbehaving peers, and checks
 * the cached file, its name, the error thrown, the log line and that failures leave no file
 * behind. One server, log sink and network session serve the whole run, while init() gives each
 * test row an empty cache home and clears faults, requests and messages. A typical test sets a
 * fault for imagePath(), runs the download to its end with waitFor() or failureOf(), and then
 * looks at cacheEntries() and the log. The cancellation test has to act midway instead: it starts
 * the download through runInto() and uses ClosedWrites and HeldPool to choose the moment.
 */
#include "ZarnKit/Mac/ImageFileDownload.h"
#include "ZarnKit/Mac/WallpaperDownloadError.h"
#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "BulkImageRoutes.h"
#include "CatalogueServer.h"
#include "ImageRoutes.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingImageServer.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/PictureBytes.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/ShortDeadlines.h"
#include "tests/support/TestAwait.h"
#include "tests/support/TestEnvironment.h"

#include "Platform/Await.h"
#include "Platform/FileSystemError.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/RedirectLoop.h"
#include "ZarnPublicAPI/ZarnNetworkError.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <utility>

#include <sys/inotify.h>
#include <unistd.h>


using ZarnKit::WallpaperDownloadError;
using ZarnKit::WallpaperDownloadService;
using ZarnTesting::CatalogueFault;
using ZarnTesting::CatalogueServer;

namespace {
// Needed to construct the server; the download service is never given it.
const QByteArray kSecret = QByteArrayLiteral("k3F5dV3kO0hK0nT7pV6sK0dQ8kW9bC5x");

// Keeps the text of each record in order of arrival, so a test can compare the complete log and
// notice an additional line.
class RecordingSink : public Platform::LogSink {
public:
    void write(const Platform::LogRecord& record) override { messages << record.message; }
    QStringList messages;
};

// What a download ended with: the file, or the error it threw.
struct Outcome {
    // Turns true on success and on failure alike, so false means the download is still running.
    bool finished = false;
    QUrl file;
    // Null as long as nothing was thrown.
    std::exception_ptr error;
};

// A QCoro task starts at once, so the download is under way when this returns and the caller can
// go on to cancel it. The outcome is held by reference and has to outlive the coroutine.
QCoro::Task<> runInto(QCoro::Task<QUrl> task, Outcome& outcome)
{
    try {
        outcome.file = co_await std::move(task);
    } catch (...) {
        // Stored instead of thrown on, so the test can poll for the end and look at the error
        // afterwards.
        outcome.error = std::current_exception();
    }
    outcome.finished = true;
}

// Rethrows the stored error and returns a copy of it as E. An error of another type passes the
// handler and ends the test as an unexpected exception. The pointer must not be null, which is why
// callers verify it first.
template <typename E>
E thrownAs(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const E& e) {
        return e;
    }
}

// The file download under the service, on its own: the file it keeps.
QCoro::Task<QUrl> fetchAlone(QNetworkAccessManager* session, QUrl url, QString folder,
                             Platform::CancellationToken cancellation)
{
    // With checkAnswer empty, the service's own look at the answer is not part of this path, nor
    // is its log line; the cancellation test expects no message here.
    QCoro::Task<std::unique_ptr<ZarnKit::ImageFileDownload>> fetching = ZarnKit::ImageFileDownload::fetch(
        {.session = session, .url = url, .folder = folder, .checkAnswer = {}, .cancellation = cancellation});
    const std::unique_ptr<ZarnKit::ImageFileDownload> downloaded = co_await std::move(fetching);
    // keep() is called while the download object is still owned here, before the end of the
    // coroutine destroys it.
    co_return QUrl::fromLocalFile(downloaded->keep());
}

// A file that can't be opened reads as empty, so tests that need a picture also check that the
// bytes are not empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// Every thread of a pool busy until released, so that work given to it waits.
class HeldPool {
public:
    HeldPool(QThreadPool& pool, bool hold)
    {
        // Without hold both counts stay zero, and release() and the destructor have nothing to do.
        if (!hold) return;
        // One blocking task for each thread. With eight threads, eight tasks start, release()
        // hands out eight permits and the destructor waits for eight ends.
        tasks_ = threads_ = pool.maxThreadCount();
        for (int i = 0; i < threads_; ++i)
            pool.start([this] {
                // Sleeps on the pool's thread until release() gives a permit, and takes one permit
                // for itself.
                released_.acquire();
                ended_.release();
            });
    }
    // Waits for every task it started: one still queued behind other work
    // would otherwise wait on this object once it is gone, and hold the pool
    // (and the test's exit) for good.
    ~HeldPool()
    {
        release();
        ended_.acquire(tasks_);
    }
    // The queued tasks hold this object's address, so a copy would have counts without tasks that
    // answer to it.
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;

    // The exchange makes a second call harmless: the first hands out all the permits and leaves
    // zero for the destructor's call.
    void release() { released_.release(std::exchange(threads_, 0)); }

private:
    QSemaphore released_;
    QSemaphore ended_;
    // Permits still to be given out; zero once released.
    int threads_ = 0;
    // Stays at the number started, because the destructor needs it after threads_ was zeroed.
    int tasks_ = 0;
};

// Which files of a folder were closed after being written (inotify).
class ClosedWrites {
public:
    // Non-blocking, so that reading with no event waiting returns at once and the test's polling
    // goes on. Close-on-exec keeps the descriptor out of child processes.
    explicit ClosedWrites(const QString& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The folder has to exist already, and only closes after this call are reported, so the
        // watch must be in place before the download starts.
        inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CLOSE_WRITE);
    }
    ~ClosedWrites() { ::close(fd_); }
    ClosedWrites(const ClosedWrites&) = delete;
    ClosedWrites& operator=(const ClosedWrites&) = delete;

    // Whether a download's body file (".<UUID>.part") was closed so far.
    bool sawPartialFile() const
    {
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buffer[4096];
        // Reads until nothing is left. One read may bring several events, which the inner loop
        // walks through.
        for (qint64 read; (read = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (qint64 at = 0; at < read;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The name is padded with null bytes, so it is read as a C string and not by its
                // length; otherwise the padding would spoil the comparison of the ending.
                if (event->len > 0 && QByteArray(static_cast<const char*>(event->name)).endsWith(".part")) seen_ = true;
                // Events vary in size: with a 16-byte header and a name padded to 48 bytes, the
                // next one begins 64 bytes on.
                at += qint64(sizeof(inotify_event)) + event->len;
            }
        }
        return seen_;
    }

private:
    int fd_;
    // Reading takes the events out of the queue, so a find is remembered for later polls. It is
    // mutable because the query is const.
    mutable bool seen_ = false;
};
}  // namespace

// Lets a fault be a column of the data tables and be fetched by the tests.
Q_DECLARE_METATYPE(CatalogueFault)

class WallpaperDownloadServiceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CatalogueServer> server_;
    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    // The log registry is given this same object once for the whole run, so init() empties it and
    // doesn't replace it.
    std::shared_ptr<RecordingSink> log_ = std::make_shared<RecordingSink>();
    // Must stay above service_, which is built with its address and has to be destroyed first.
    QNetworkAccessManager session_;
    WallpaperDownloadService service_{&session_};

    // For "photo.JPG" this gives /images/1234/photo.JPG?size=64x48 on the server. The name is
    // filled in last because names such as "photo.j%20pg" hold percent signs that a further arg()
    // could take for a place marker.
    QString imageAddress(const QString& name = {}, qint64 id = 1234) const
    {
        const QString tail = name.isEmpty() ? QString() : QLatin1Char('/') + name;
        return QStringLiteral("%1/images/%2%3?size=64x48").arg(server_->serverURL().toString()).arg(id).arg(tail);
    }
    // The same path without server and query, as faults and recorded requests are looked up by it.
    // It has to change together with imageAddress().
    static QString imagePath(const QString& name = {}, qint64 id = 1234)
    {
        return QStringLiteral("/images/%1").arg(id) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }

    // Spelled out here and not asked of the service, so a change of the folder's place shows up as
    // a failure.
    QString cacheFolder() const { return environment_->cacheHome() + QStringLiteral("/zarn/ZarnWallpapers"); }
    // Every file of the cache folder, hidden ones included.
    QStringList cacheEntries() const
    {
        // Body files in progress begin with a dot, so without the hidden ones a leftover would go
        // unnoticed. A folder that doesn't exist lists as empty.
        return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Fetches an address past the service, as a reference for the bytes it should have stored.
    QByteArray plainGet(const QString& address)
    {
        std::unique_ptr<QNetworkReply> reply(session_.get(QNetworkRequest(QUrl(address))));
        // The reply is a parameter and not a capture, so it lives in the coroutine's own frame and
        // doesn't depend on the temporary lambda.
        Platform::waitFor([](QNetworkReply* r) -> QCoro::Task<> { co_await r; }(reply.get()));
        return reply->readAll();
    }

    // Runs a download that should fail and returns its error. An unexpected success gives null,
    // with the file named in a warning, so callers check for null before they look at the type.
    std::exception_ptr failureOf(QCoro::Task<QUrl> task)
    {
        try {
            const QUrl file = Platform::waitFor(std::move(task));
            qWarning() << "unexpectedly downloaded" << file;
        } catch (...) {
            return std::current_exception();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        server_ = std::make_unique<CatalogueServer>(kSecret);
        server_->start();
        // Takes in all levels, so an empty list means nothing was logged at all.
        Platform::LogRegistry::shared().add(log_, Platform::kLogMaskAll);
    }

    void init()
    {
        // Runs before each data row too, so a file cached by one row can't satisfy the next.
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        // A fault stays on the server until cleared and would otherwise reach into the next test.
        server_->clearFaults();
        server_->clearRequests();
        log_->messages.clear();
    }

    // The name rule against digests made outside this code:
    //   printf '%s' '7|https://images.example.com/wallpapers/photo.JPG?w=2560&h=1440' | sha256sum
    //   printf '%s' '1234|https://images.example.com/wallpapers/1234' | sha256sum
    void cacheFileNameIsTheDigestOfIdAndAddress()
    {
        // The extension comes from the path and keeps its case; the query counts for the digest
        // but not for the extension.
        QCOMPARE(WallpaperDownloadService::cacheFileName(
                     7, QUrl(QStringLiteral("https://images.example.com/wallpapers/photo.JPG?w=2560&h=1440"))),
                 QStringLiteral("50736ed456dda51cd4be6c4da1a03f12986df22419e6cfbc268230e17a109c3a.JPG"));
        // The last part of the path has no dot, so the name falls back to ".image".
        QCOMPARE(WallpaperDownloadService::cacheFileName(1234, QUrl(QStringLiteral("https://images.example.com/wallpapers/1234"))),
                 QStringLiteral("f949f2327c80cd2b7bfe6e83e0b21f576f173e222aa240d38a89219d71bff7b2.image"));
    }

    void downloadsIntoTheCacheFolder()
    {
        const QUrl address(imageAddress());
        const QUrl file = Platform::waitFor(service_.download(1234, address));

        const QString expected = cacheFolder() + QLatin1Char('/') + WallpaperDownloadService::cacheFileName(1234, address);
        QCOMPARE(file, QUrl::fromLocalFile(expected));
        // Byte for byte what the server sends, so the picture is stored as it came and not encoded
        // again.
        QCOMPARE(fileBytes(expected), plainGet(address.toString()));
        // The exact list also shows that the hidden body file is gone.
        QCOMPARE(cacheEntries(), QStringList{QFileInfo(expected).fileName()});
        QCOMPARE(log_->messages,
                 QStringList{QStringLiteral("Download wallpaper 1234: GET %1; status=200; contentType=image/jpeg").arg(address.toString())});
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, address.toString()), std::optional<QUrl>(file));
    }

    void refusedAnswers_data()
    {
        QTest::addColumn<CatalogueFault>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");

        // Sets only the code, and the answer still calls itself image/jpeg, so these rows fail by
        // their status alone.
        const auto status = [](int code) { return CatalogueFault{.status = code}; };
        const auto type = [](QByteArray contentType) { return CatalogueFault{.contentType = std::move(contentType)}; };
        // The body is HTML while the type still says image/jpeg; the status decides before either
        // matters.
        QTest::newRow("404") << CatalogueFault::withStatus(404, QByteArrayLiteral("<html>gone</html>"))
                             << "httpStatus(404)" << "The image server returned HTTP 404."
                             << "status=404; contentType=image/jpeg";
        // The first code past the accepted range; 299 is accepted in the table further down.
        QTest::newRow("300") << status(300) << "httpStatus(300)"
                             << "The image server returned HTTP 300." << "status=300; contentType=image/jpeg";
        QTest::newRow("503") << status(503) << "httpStatus(503)"
                             << "The image server returned HTTP 503." << "status=503; contentType=image/jpeg";
        QTest::newRow("text/html") << type("text/html") << "unsupportedContentType(Optional(\"text/html\"))"
                                   << "The downloaded file is not an image (text/html)." << "status=200; contentType=text/html";
        // Parameters are cut off before the type is reported, but the server's spelling is kept:
        // "Text/HTML; charset=utf-8" becomes "Text/HTML".
        QTest::newRow("type with parameters")
            << type("Text/HTML; charset=utf-8") << "unsupportedContentType(Optional(\"Text/HTML\"))"
            << "The downloaded file is not an image (Text/HTML)." << "status=200; contentType=Text/HTML";
        QTest::newRow("no type") << type(QByteArray()) << "unsupportedContentType(nil)"
                                 << "The downloaded file is not an image (Unknown file type)." << "status=200; contentType=<none>";
        QTest::newRow("byte stream")
            << type("application/octet-stream") << "unsupportedContentType(Optional(\"application/octet-stream\"))"
            << "The downloaded file is not an image (application/octet-stream)." << "status=200; contentType=application/octet-stream";
    }

    void refusedAnswers()
    {
        QFETCH(CatalogueFault, fault);
        QFETCH(QString, error);
        QFETCH(QString, text);
        QFETCH(QString, logged);
        server_->setFault(imagePath(), fault);

        const std::exception_ptr failure = failureOf(service_.download(1234, QUrl(imageAddress())));
        QVERIFY(failure);
        const auto thrown = thrownAs<WallpaperDownloadError>(failure);
        QCOMPARE(thrown.describe(), error);
        QCOMPARE(thrown.localizedDescription(), text);
        // The line is written for refused answers as well, once for each download.
        QCOMPARE(log_->messages, QStringList{QStringLiteral("Download wallpaper 1234: GET %1; %2").arg(imageAddress(), logged)});
        QCOMPARE(cacheEntries(), QStringList());
    }

    void acceptedAnswers_data()
    {
        QTest::addColumn<CatalogueFault>("fault");
        QTest::newRow("200") << CatalogueFault{.status = 200};
        // The upper end of the accepted range, next to the refused 300.
        QTest::newRow("299") << CatalogueFault{.status = 299};
        // The type is matched without regard to case.
        QTest::newRow("IMAGE/PNG") << CatalogueFault{.contentType = QByteArrayLiteral("IMAGE/PNG")};
        QTest::newRow("type with parameters") << CatalogueFault{.contentType = QByteArrayLiteral("image/webp; q=0.9")};
    }

    void acceptedAnswers()
    {
        QFETCH(CatalogueFault, fault);
        server_->setFault(imagePath(), fault);
        const QUrl file = Platform::waitFor(service_.download(1234, QUrl(imageAddress())));
        QCOMPARE(cacheEntries(), QStringList{file.fileName()});
        QVERIFY(!fileBytes(file.toLocalFile()).isEmpty());
    }

    // A CDN may redirect several times before the picture.
    void followsRedirectChains_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("one redirect") << 1 << true;
        QTest::newRow("three redirects") << 3 << true;
        // Both limits are taken from the constant, so the rows move with it if the allowed number
        // changes.
        QTest::newRow("as many as allowed") << Platform::RedirectOptions::kMaximumRedirects << true;
        QTest::newRow("one more than allowed") << Platform::RedirectOptions::kMaximumRedirects + 1 << false;
    }

    void followsRedirectChains()
    {
        QFETCH(int, hops);
        QFETCH(bool, arrives);
        const QUrl first = server_->setRedirectChain(hops, QUrl(imageAddress()));
        if (arrives) {
            const QUrl file = ZARN_AWAIT(service_.download(1234, first));
            QCOMPARE(cacheEntries(), QStringList{file.fileName()});
            QVERIFY(!fileBytes(file.toLocalFile()).isEmpty());
            // The redirects lead to the picture once, without a repeated request.
            QCOMPARE(server_->requests(imagePath()).size(), 1);
        } else {
            const std::exception_ptr failure = failureOf(service_.download(1234, first));
            QVERIFY(failure);
            const auto error = thrownAs<ZarnPublicAPI::ZarnNetworkError>(failure);
            QCOMPARE(error.code(), QNetworkReply::TooManyRedirectsError);
            QCOMPARE(error.localizedDescription(), QStringLiteral("Too many redirects."));
            QCOMPARE(cacheEntries(), QStringList());
            // The chain is given up before the picture itself is asked for.
            QCOMPARE(server_->requests(imagePath()).size(), 0);
        }
    }

    // A byte a second never lets the idle time-out run out; the picture's
    // deadline ends the download as a time-out, and nothing is left.
    void aTricklingPictureTimesOut()
    {
        ZarnTest::MisbehavingPeer peer;
        peer.start();
        peer.answer("/slow.png", ZarnTest::MisbehavingPeer::trickling("image/png", ZarnTest::pngHeader({64, 48}, 100000)));
        // In place before the download starts and until the test ends, so the deadline that ends
        // it comes soon.
        const ZarnTest::ShortDeadlines deadlines;
        const std::exception_ptr failure = failureOf(service_.download(1234, peer.url("/slow.png")));
        QVERIFY(failure);
        QVERIFY(thrownAs<ZarnPublicAPI::ZarnNetworkError>(failure).isTimeout());
        // At least one byte of the body had been sent, so the time-out struck during the transfer
        // and not while connecting.
        QVERIFY(peer.endlessBytesSent >= 1);
        QCOMPARE(cacheEntries(), QStringList());
        // The peer learns of the closed connection only through the event loop, hence the retries.
        // It shows that the download let go of the connection.
        QTRY_COMPARE(peer.closedEndlessConnections, 1);
    }

    void cachedFileWins()
    {
        const QUrl address(imageAddress());
        const QUrl first = Platform::waitFor(service_.download(1234, address));
        const QByteArray original = fileBytes(first.toLocalFile());

        // A different picture, so an overwritten file would show in its bytes.
        const QByteArray another = ZarnTest::pictureBytes({8, 8}, Qt::red);
        server_->setFault(imagePath(), CatalogueFault::withBody(another));
        const QUrl second = Platform::waitFor(service_.download(1234, address));
        QCOMPARE(second, first);
        // The second download succeeds, yet the file already there stays and the new body is
        // dropped.
        QCOMPARE(fileBytes(second.toLocalFile()), original);
        QCOMPARE(server_->requests(imagePath()).size(), 2);  // always downloads first
        QCOMPARE(cacheEntries(), QStringList{first.fileName()});

        // Another wallpaper with the same address has a file of its own.
        const QUrl other = Platform::waitFor(service_.download(99, address));
        // The id is part of the digest, so the same address under id 99 gets another name, and
        // with it the new picture.
        QVERIFY(other != first);
        QCOMPARE(fileBytes(other.toLocalFile()), another);
        QCOMPARE(cacheEntries().size(), 2);
    }

    void lookUpWithoutDownloading()
    {
        // An address that can't be parsed counts as not cached and is no error.
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, QStringLiteral("http://exa mple.com/a.jpg")), std::nullopt);
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, QString()), std::nullopt);
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, imageAddress()), std::nullopt);
        QVERIFY(server_->requests().isEmpty());
    }

    // The extension is text of the server that ends up in a local file name.
    void pathExtensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("kept with its case") << "photo.JPG" << "JPG";
        QTest::newRow("last of two") << "photo.tar.gz" << "gz";
        // The longest extension kept; the row with eleven characters falls back.
        QTest::newRow("ten characters") << "photo.abcdefghi0" << "abcdefghi0";
        QTest::newRow("none") << "" << "image";
        // Decodes to a line break, which must not get into a file name.
        QTest::newRow("new line") << "photo.jpg%0A" << "image";
        QTest::newRow("forty characters") << "photo." + QString(40, QLatin1Char('x')) << "image";
        QTest::newRow("eleven characters") << "photo.abcdefghij1" << "image";
        QTest::newRow("space") << "photo.j%20pg" << "image";
        QTest::newRow("not ASCII") << "photo.j%C3%A9g" << "image";
        // A leading dot makes a hidden name, not an extension.
        QTest::newRow("hidden name") << ".jpg" << "image";
        QTest::newRow("dot at the end") << "photo." << "image";
    }

    void pathExtensions()
    {
        QFETCH(QString, name);
        QFETCH(QString, extension);
        const QUrl file = Platform::waitFor(service_.download(1234, QUrl(imageAddress(name))));
        // The name from the address can't move the file out of the cache folder.
        QCOMPARE(QFileInfo(file.toLocalFile()).absolutePath(), cacheFolder());
        QCOMPARE(file.fileName(), WallpaperDownloadService::cacheFileName(1234, QUrl(imageAddress(name))));
        QVERIFY2(file.fileName().endsWith(QLatin1Char('.') + extension), qPrintable(file.fileName()));
        // A SHA-256 digest has 64 hexadecimal digits, so the first dot has to follow directly at
        // index 64.
        QCOMPARE(file.fileName().indexOf(QLatin1Char('.')), 64);
        QCOMPARE(cacheEntries(), QStringList{file.fileName()});
    }

    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("qrc") << "qrc:/catalogue-server/catalogue.json";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=";
        QTest::newRow("ftp") << "ftp://127.0.0.1/image.jpg";
        // The scheme is right but the host is empty, so the scheme alone is not enough.
        QTest::newRow("no host") << "http:///images/1234";
        QTest::newRow("relative") << "/images/1234?size=64x48";
    }

    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, address);
        const std::exception_ptr failure = failureOf(service_.download(1234, QUrl(address)));
        QVERIFY(failure);
        QCOMPARE(thrownAs<WallpaperDownloadError>(failure), WallpaperDownloadError::invalidResponse());
        QCOMPARE(thrownAs<WallpaperDownloadError>(failure).localizedDescription(),
                 QStringLiteral("The image server returned an invalid response."));
        // The address is refused before a request is made, so there is no answer to log.
        QVERIFY(log_->messages.isEmpty());
        QCOMPARE(cacheEntries(), QStringList());
    }

    void cancellationLeavesNothing_data()
    {
        QTest::addColumn<bool>("whileChecked");
        QTest::addColumn<bool>("fileDownloadAlone");  // ImageFileDownload::fetch, not the service
        QTest::newRow("during the transfer") << false << false;
        QTest::newRow("while the picture is checked") << true << false;
        QTest::newRow("while the picture is checked, the file download alone") << true << true;
    }

    void cancellationLeavesNothing()
    {
        QFETCH(bool, whileChecked);
        QFETCH(bool, fileDownloadAlone);
        // Far longer than the test runs, so the transfer is certain to be unfinished when it is
        // cancelled.
        if (!whileChecked) server_->setFault(imagePath(), CatalogueFault::delayed(std::chrono::minutes(5)));
        // Asked for first, because the watch on the next line needs a folder that exists.
        const QString folder = WallpaperDownloadService::cacheDirectoryURL().toLocalFile();
        const ClosedWrites closed(folder);
        // The check runs on Qt's global pool; held busy, the pool starts it
        // only once the download is cancelled.
        HeldPool held(*QThreadPool::globalInstance(), whileChecked);
        Platform::CancellationToken cancellation;
        Outcome outcome;
        const QUrl address(imageAddress());
        // The task is kept in a variable while outcome tells of its end. Both paths share the
        // token, so one cancel() reaches either.
        auto running = runInto(fileDownloadAlone ? fetchAlone(&session_, address, folder, cancellation)
                                                 : service_.download(1234, address, cancellation),
                               outcome);
        if (whileChecked) {
            // The body's file is complete and closed; the check is queued.
            QTRY_VERIFY(closed.sawPartialFile());
        } else {
            // The request has arrived but its answer is held back, which places the cancel in the
            // transfer.
            QTRY_COMPARE(server_->requests(imagePath()).size(), 1);
            QVERIFY(!cacheEntries().isEmpty());  // the body's file is open
        }

        // Cancel has to come before the pool is released. The other way round the check could
        // finish first and the file would be kept.
        cancellation.cancel();
        held.release();
        QTRY_VERIFY(outcome.finished);
        QVERIFY2(outcome.error, qPrintable(QStringLiteral("kept %1").arg(outcome.file.toLocalFile())));
        // Cancelling must come out as its own error and not as a network failure.
        QVERIFY_THROWS_EXCEPTION(Platform::CancelledError, std::rethrow_exception(outcome.error));
        QCOMPARE(cacheEntries(), QStringList());
        // Only the answer's line, when its headers came.
        QCOMPARE(log_->messages.size(), whileChecked && !fileDownloadAlone ? 1 : 0);
    }

    void transferFailuresLeaveNothing()
    {
        // Without progress for the transfer time-out.
        WallpaperDownloadService impatient(&session_, std::chrono::milliseconds(200));
        // Five minutes of silence against a limit of 200 milliseconds, so the idle time-out is
        // what ends it.
        server_->setFault(imagePath(), CatalogueFault::delayed(std::chrono::minutes(5)));
        std::exception_ptr failure = failureOf(impatient.download(1234, QUrl(imageAddress())));
        QVERIFY(failure);
        QVERIFY(thrownAs<ZarnPublicAPI::ZarnNetworkError>(failure).isTimeout());
        QCOMPARE(cacheEntries(), QStringList());

        // Nobody listening.
        failure = failureOf(service_.download(1234, QUrl(QStringLiteral("http://127.0.0.1:1/images/1234"))));
        QVERIFY(failure);
        QCOMPARE(thrownAs<ZarnPublicAPI::ZarnNetworkError>(failure).code(), QNetworkReply::ConnectionRefusedError);
        QCOMPARE(cacheEntries(), QStringList());
        // Neither attempt got as far as an answer's headers, so there is no line to write.
        QVERIFY(log_->messages.isEmpty());
    }

    void unusableCacheFolder()
    {
        QVERIFY(QDir().mkpath(environment_->cacheHome()));
        // A plain file where the parent folder should be, so the cache folder can't be created.
        QFile blocker(environment_->cacheHome() + QStringLiteral("/zarn"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const std::exception_ptr failure = failureOf(service_.download(1234, QUrl(imageAddress())));
        QVERIFY(failure);
        // The error names the cache folder that was wanted, not the file in its way.
        QCOMPARE(thrownAs<Platform::FileSystemError>(failure).path(), cacheFolder());
        QVERIFY_THROWS_EXCEPTION(Platform::FileSystemError, WallpaperDownloadService::cacheDirectoryURL());
        // A lookup treats the unusable folder as "not cached", while the call above throws.
        QCOMPARE(WallpaperDownloadService::cachedFileURL(1234, imageAddress()), std::nullopt);
        // The folder is prepared before any request, so nothing is fetched that couldn't be
        // stored.
        QVERIFY(server_->requests().isEmpty());
    }

    // A body larger than the process may write: the probe's write fails and
    // nothing is left in its cache folder.
    void fileSizeLimitDuringTheTransfer()
    {
        QProcess probe;
        // The probe shares this test's cache home, so cacheEntries() looks at the folder it wrote
        // to.
        probe.setProcessEnvironment(environment_->processEnvironment());
        // The limit holds for a whole process, hence a separate one. At 256 KiB the body of
        // 4194304 bytes (4 MiB) passes it after a sixteenth.
        ZarnTest::limitFileSize(probe, 256 * 1024);
        const QString address = server_->serverURL().toString() + QStringLiteral("/bulk-images/4194304");
        probe.start(QStringLiteral(ZARN_DOWNLOAD_PROBE), {QStringLiteral("77"), address});
        QVERIFY(probe.waitForStarted());
        // The server answers from this process's event loop.
        QTRY_COMPARE_WITH_TIMEOUT(probe.state(), QProcess::NotRunning, 60'000);

        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 1);
        QVERIFY2(output.startsWith(QStringLiteral("error Could not write ")), qPrintable(output));
        // The system's own text for the failed write has to reach the message.
        QVERIFY2(output.trimmed().endsWith(QStringLiteral(": File too large")), qPrintable(output));
        QCOMPARE(cacheEntries(), QStringList());
    }

    // A whole small picture and then bytes the peer makes as it sends them,
    // which the picture's decoder never reads.
    void largeBodyArrivesWhole()
    {
        // 3145745 bytes: the odd 17 keeps the length from being a whole number of blocks, so a
        // lost last piece would show.
        constexpr qint64 size = 3 * 1024 * 1024 + 17;
        const QByteArray header = ZarnTest::pictureBytes({64, 48}, Qt::blue, "PNG");
        ZarnTest::MisbehavingImageServer peer;
        peer.answer(QStringLiteral("/large.png"), {.contentType = "image/png", .prefix = header, .size = size});
        const QUrl file = Platform::waitFor(service_.download(5, peer.url(QStringLiteral("/large.png"))));
        const QByteArray bytes = fileBytes(file.toLocalFile());
        QCOMPARE(bytes.size(), size);
        QVERIFY(bytes.startsWith(header));
        // Samples the first byte after the picture, some early ones, the middle (1572872) and the
        // last (3145744). The picture must be shorter than 250 bytes for the fixed offsets to fall
        // among the filler.
        for (qint64 offset : {qint64(header.size()), qint64(250), qint64(251), size / 2, size - 1})
            QCOMPARE(bytes.at(offset), ZarnTesting::FillerBytesDevice::byteAt(offset));
        QCOMPARE(cacheEntries(), QStringList{file.fileName()});
    }
};

ZARN_TEST_GUILESS_MAIN(WallpaperDownloadServiceTest)
#include "tst_WallpaperDownloadService.moc"
