// The local catalogue server itself: its limits, its request log, its videos,
// its bulk pictures, its update feed and its program's options and shutdown.
#include "BulkImageRoutes.h"
#include "CatalogueServer.h"

#include "Platform/PictureLimits.h"
#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdateFileVerification.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/HeldSignals.h"
#include "tests/support/ReleaseFiles.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

using ZarnTesting::CatalogueServer;

namespace {

// The server inside this process takes it as a constructor argument, the separate program through
// ZARN_PUBLIC_API_SECRET.
const QByteArray kSecret = "0123456789abcdef0123456789abcdef";

// Empty when the file cannot be opened, just as for an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What send() returns. The status stays 0 when no HTTP answer came in time, so a comparison with a
// real status fails.
struct Answer {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Big-endian 32-bit field at `offset`.
quint32 field32(const QByteArray& bytes, qsizetype offset)
{
    // Read as unsigned bytes, since a plain char from 0x80 up could be negative and spoil the
    // upper bits. The bytes 00 00 01 2C give 300. The caller makes sure that four bytes follow
    // `offset`.
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
    return quint32(data[0]) << 24 | quint32(data[1]) << 16 | quint32(data[2]) << 8 | quint32(data[3]);
}

// The atoms directly inside `bytes[begin, end)`, by type; empty when their
// sizes do not add up to exactly that range.
QMultiMap<QByteArray, std::pair<qsizetype, qsizetype>> atoms(const QByteArray& bytes, qsizetype begin, qsizetype end)
{
    // Maps a type to its payload range, as offsets from the start of `bytes`; a multimap because
    // atoms of one type may repeat.
    QMultiMap<QByteArray, std::pair<qsizetype, qsizetype>> found;
    for (qsizetype at = begin; at < end;) {
        // An atom starts with eight bytes, four of size and four of type.
        if (end - at < 8) return {};
        const qsizetype size = field32(bytes, at);
        // The size includes the header, so anything below 8 is malformed; a size of 0 would keep
        // the loop on the spot for ever. An atom of 20 bytes at 100 has its payload in [108, 120),
        // and the next one starts at 120.
        if (size < 8 || at + size > end) return {};
        found.insert(bytes.mid(at + 4, 4), {at + 8, at + size});
        at += size;
    }
    return found;
}

// The payload range of the atom at `path` ("moov/trak/mdia"), or (-1, -1).
std::pair<qsizetype, qsizetype> atomAt(const QByteArray& bytes, const QList<QByteArray>& path)
{
    // Starts with the whole file and narrows to one child's payload per step, so an empty path
    // gives the whole file.
    std::pair<qsizetype, qsizetype> range{0, bytes.size()};
    for (const QByteArray& type : path) {
        const auto children = atoms(bytes, range.first, range.second);
        if (!children.contains(type)) return {-1, -1};
        // Where a type repeats, value() picks the one inserted last, which is the last in the
        // file.
        range = children.value(type);
    }
    return range;
}

}  // namespace

// Tests of limits, pictures and videos run a server inside this process through startServer();
// those of options, the update feed and signals run the real program. Requests go through send(),
// except where a test needs to break one off half way. Qt Test calls a slot's `_data` function
// first and then runs the slot once for each row.
class CatalogueServerTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager network_;

    std::unique_ptr<CatalogueServer> startServer(const CatalogueServer::Limits& limits = {})
    {
        auto server = std::make_unique<CatalogueServer>(kSecret);
        // Set before start(), so that the first connection already meets these limits.
        server->setLimits(limits);
        server->start();
        return server;
    }

    // Sends one request and waits up to 20 seconds for the whole answer. The wait runs the event
    // loop, without which the reply would make no progress. An HTTP error status is an ordinary
    // result here, not a failure.
    Answer send(const QUrl& url, const QByteArray& method = "GET", const QByteArray& body = {},
                const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request(url);
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network_.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // The default Answer has status 0; leaving the function also deletes the unfinished reply.
        if (!finished.wait(20000)) return {};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    }

    // The program with `arguments`, once it has printed its address.
    std::unique_ptr<QProcess> startProgram(const QStringList& arguments, QUrl& url)
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        program->setProcessEnvironment(environment);
        program->start(QStringLiteral(ZARN_CATALOGUE_SERVER), arguments);
        // The program's first output line is its address. If it does not come, `url` stays as it
        // was and the process is still returned, so that the caller can read its error output.
        if (program->waitForStarted() && program->waitForReadyRead(60000) && program->canReadLine())
            url = QUrl(QString::fromUtf8(program->readLine().trimmed()));
        return program;
    }

private slots:
    void refusesRequestsBeyondItsLimits_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::addColumn<int>("expectedStatus");
        // Whether the request is expected in the server's log; one refused for its size is not.
        QTest::addColumn<bool>("reachesARoute");

        // The limits below: URLs of 1,024 bytes, heads of 4,096, bodies of 2,048.
        const QString path = QStringLiteral("/nowhere?q=");
        // The prefix has 11 characters, so 1,013 letters bring path and query to 1,024. The origin
        // that the test puts in front does not count towards the limit.
        const QString longestURL = path + QString(1024 - path.size(), QLatin1Char('a'));
        // A 404 shows that the request passed the limits and only then found no route.
        QTest::newRow("the longest URL") << QByteArray("GET") << longestURL << QByteArray() << QByteArray() << 404 << true;
        QTest::newRow("a byte too long") << QByteArray("GET") << longestURL + QLatin1Char('a') << QByteArray()
                                         << QByteArray() << 414 << false;
        // Far more than the limit goes out here, yet the client must still receive the 414 and not
        // just a broken connection, which would give status 0.
        QTest::newRow("an 8 MB URL") << QByteArray("GET") << path + QString(8 * 1024 * 1024, QLatin1Char('a'))
                                     << QByteArray() << QByteArray() << 414 << false;
        const QString collector = QStringLiteral("/analytics/events");
        // The body is not JSON, so the 400 comes from the route itself: a body of exactly 2,048
        // bytes was let through.
        QTest::newRow("the largest body") << QByteArray("POST") << collector << QByteArray(2048, 'x') << QByteArray()
                                          << 400 << true;
        QTest::newRow("a byte too large") << QByteArray("POST") << collector << QByteArray(2049, 'x') << QByteArray()
                                          << 413 << false;
        QTest::newRow("a 64 MB body") << QByteArray("POST") << collector << QByteArray(64 * 1024 * 1024, 'x')
                                       << QByteArray() << 413 << false;
        // The header value alone is twice the 4,096 bytes allowed for the head.
        QTest::newRow("a huge header") << QByteArray("GET") << QStringLiteral("/nowhere") << QByteArray()
                                       << QByteArray(8192, 'h') << 431 << false;
    }

    void refusesRequestsBeyondItsLimits()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, pathAndQuery);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, headerValue);
        QFETCH(int, expectedStatus);
        QFETCH(bool, reachesARoute);

        CatalogueServer::Limits limits;
        limits.connection.maximumURLLength = 1024;
        limits.connection.maximumHeaderBytes = 4096;
        limits.connection.maximumBodyBytes = 2048;
        const auto server = startServer(limits);
        QList<std::pair<QByteArray, QByteArray>> headers;
        // Rows without a header value send no X-Filler at all.
        if (!headerValue.isEmpty()) headers.push_back({"X-Filler", headerValue});

        const Answer answer = send(QUrl(server->serverURL().toString() + pathAndQuery), method, body, headers);
        QCOMPARE(answer.status, expectedStatus);
        // Counted before the closing request below, which reaches the log as well.
        QCOMPARE(server->requests().size(), reachesARoute ? 1 : 0);

        // The server goes on serving.
        QCOMPARE(send(QUrl(server->serverURL().toString() + QStringLiteral("/nowhere"))).status, 404);
    }

    void closesAHalfSentRequestAfterTheTimeout_data()
    {
        QTest::addColumn<QByteArray>("sent");
        // The empty line that ends the head is missing.
        QTest::newRow("head cut off") << QByteArray("GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // Announces 100 bytes of body and sends 10.
        QTest::newRow("body cut off") << QByteArray(
            "POST /analytics/events HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"events\":");
        // The first request is complete and gets its own answer; the timeout has to apply again to
        // the second one on the same connection.
        QTest::newRow("a second request cut off")
            << QByteArray("GET /nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /nowhere HTTP/1.1\r\n");
    }

    void closesAHalfSentRequestAfterTheTimeout()
    {
        QFETCH(QByteArray, sent);
        CatalogueServer::Limits limits;
        // Short, so that each row ends soon; the waits below are much longer and only bound a
        // failure.
        limits.connection.incompleteRequestTimeout = std::chrono::milliseconds(300);
        const auto server = startServer(limits);

        // A bare socket, because QNetworkAccessManager sends whole requests only.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server->serverURL().port()));
        QVERIFY(socket.waitForConnected(10000));
        socket.write(sent);
        QByteArray received;
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
        // Keeps the event loop running until the server closes the connection, while the lambda
        // collects what arrives.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 20000);
        // Takes whatever was still buffered when the connection closed.
        received += socket.readAll();
        // Searches the whole stream, since in the last row the answer to the first request comes
        // before the 408.
        QVERIFY2(received.contains("HTTP/1.1 408 Request Timeout\r\n"), received.constData());
    }

    void keepsOnlyTheNewestRequests_data()
    {
        QTest::addColumn<int>("maximumRequests");
        QTest::addColumn<int>("maximumBodyBytes");
        QTest::addColumn<int>("kept");
        // Eight bodies of 1,000 bytes stay far below the byte limit, so the count of 5 decides.
        QTest::newRow("by count") << 5 << 1'000'000 << 5;
        // The count is out of reach here; 3,000 bytes hold three bodies of 1,000.
        QTest::newRow("by body bytes") << 1000 << 3000 << 3;
    }

    void keepsOnlyTheNewestRequests()
    {
        QFETCH(int, maximumRequests);
        QFETCH(int, maximumBodyBytes);
        QFETCH(int, kept);
        CatalogueServer::Limits limits;
        limits.maximumRecordedRequests = maximumRequests;
        limits.maximumRecordedBodyBytes = maximumBodyBytes;
        const auto server = startServer(limits);

        const int sent = 8;
        for (int i = 0; i < sent; ++i) {
            const QUrl url(server->serverURL().toString() + QStringLiteral("/nowhere/%1").arg(i));
            // Requests without a route are logged too, which is all this test needs.
            QCOMPARE(send(url, "POST", QByteArray(1000, 'x')).status, 404);
        }
        const auto recorded = server->requests();
        QCOMPARE(recorded.size(), kept);
        // The log runs from oldest to newest. With 3 of 8 kept, it holds /nowhere/5, /nowhere/6
        // and /nowhere/7.
        for (int i = 0; i < kept; ++i)
            QCOMPARE(recorded.at(i).request.path, QStringLiteral("/nowhere/%1").arg(sent - kept + i));
    }

    // Any size from the picture's own up is a whole picture that the
    // downloads' check reads as the desktop will; a smaller one is refused.
    void bulkImagesArePicturesOfTheSizeAsked_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("status");
        // Asked of the device itself, so that the rows follow the picture it pads.
        const qint64 smallest = ZarnTesting::PaddedPictureDevice::smallestSize();
        QTest::newRow("the picture alone") << smallest << 200;
        // A JPEG segment takes at least four bytes, two of marker and two of length, so three
        // extra bytes can only be fill bytes.
        QTest::newRow("fill bytes only") << smallest + 3 << 200;
        QTest::newRow("the shortest segment") << smallest + 4 << 200;
        // The longest segment is 65,537 bytes: a two-byte marker and a length of at most 65,535,
        // which counts its own two bytes. The remaining 2 are too few for another segment.
        QTest::newRow("a whole segment and fill bytes") << smallest + 65537 + 2 << 200;
        QTest::newRow("4 MiB") << qint64(4 * 1024 * 1024) << 200;
        QTest::newRow("a byte short of the picture") << smallest - 1 << 400;
    }

    void bulkImagesArePicturesOfTheSizeAsked()
    {
        QFETCH(qint64, size);
        QFETCH(int, status);
        const auto server = startServer();
        const Answer answer = send(QUrl(server->serverURL().toString() + QStringLiteral("/bulk-images/%1").arg(size)));
        QCOMPARE(answer.status, status);
        // A refused size has no picture to check.
        if (status != 200) return;
        QCOMPARE(answer.contentType, QByteArray("image/jpeg"));
        QCOMPARE(answer.body.size(), size);
        QBuffer body;
        body.setData(answer.body);
        QVERIFY(body.open(QIODevice::ReadOnly));
        // The check reads from a device, hence the buffer around the answer's body.
        const Platform::PictureCheck check = Platform::verifyWallpaper(body);
        QVERIFY2(check, qPrintable(check.problem));
        // The padding must leave the picture's dimensions alone, whatever the size asked. The
        // header is read only after the check has passed.
        QCOMPARE(check.header->size, QSize(1920, 1080));
    }

    // Fetches the video of each wallpaper that has one and follows the movie's own tables to its
    // frames, as a player would.
    void servesTheLivePhotoVideos()
    {
        const auto server = startServer();
        int videos = 0;
        for (const QJsonObject& entry : server->catalogue().wallpapers()) {
            const QString address = entry.value(QStringLiteral("livePhotoVideo")).toString();
            if (address.isEmpty()) continue;
            ++videos;
            const Answer answer = send(QUrl(ZarnTesting::Catalogue::resolved(address, server->serverURL())));
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.contentType, QByteArray("video/quicktime"));

            const QByteArray& movie = answer.body;
            const auto top = atoms(movie, 0, movie.size());
            // Compared as a set, so the order of the three is free, but a further type fails.
            // Broken atom sizes make atoms() return nothing and fail here too.
            QCOMPARE(QSet<QByteArray>(top.keyBegin(), top.keyEnd()), (QSet<QByteArray>{"ftyp", "mdat", "moov"}));
            // The payload of ftyp starts with the major brand; QuickTime's is padded to four
            // characters with two spaces.
            QCOMPARE(movie.mid(top.value("ftyp").first, 4), QByteArray("qt  "));
            // The way down to the sample tables, shared by the three lookups below.
            const QList<QByteArray> table{"moov", "trak", "mdia", "minf", "stbl"};
            const auto stsd = atomAt(movie, table + QList<QByteArray>{"stsd"});
            // A missing atom gives -1.
            QVERIFY(stsd.first > 0);
            // The payload holds version and flags, the entry count and the first entry's size,
            // four bytes each; the format follows at 12.
            QCOMPARE(movie.mid(stsd.first + 12, 4), QByteArray("jpeg"));

            // Every frame, found through the sample tables, is a JPEG of the movie's size.
            const auto stsz = atomAt(movie, table + QList<QByteArray>{"stsz"});
            const auto stco = atomAt(movie, table + QList<QByteArray>{"stco"});
            QVERIFY(stsz.first > 0 && stco.first > 0);
            // Version and flags, then a common sample size, come before the count at 8. The single
            // sizes start at 12.
            const quint32 frames = field32(movie, stsz.first + 8);
            QVERIFY(frames > 0);
            // The first chunk's offset follows version, flags and count, and is measured from the
            // start of the file.
            qsizetype offset = field32(movie, stco.first + 8);
            const auto mdat = top.value("mdat");
            for (quint32 i = 0; i < frames; ++i) {
                // Four bytes per frame: the size of frame 2 stands at 12 + 8 = 20 in the payload.
                const qsizetype size = field32(movie, stsz.first + 12 + 4 * i);
                // A frame outside mdat would mean that the offsets do not match the file's layout.
                QVERIFY(offset >= mdat.first && offset + size <= mdat.second);
                const QImage frame = QImage::fromData(movie.mid(offset, size), "JPEG");
                QCOMPARE(frame.size(), QSize(320, 180));
                // The frames are expected back to back, so each one starts where the last ended.
                offset += size;
            }
        }
        // Without this, a catalogue with no videos would pass with nothing checked.
        QVERIFY(videos > 0);
        // A wallpaper without a video has none.
        const qint64 withoutVideo = server->catalogue().wallpapers().front().value(QStringLiteral("id")).toInteger();
        QVERIFY(!server->catalogue().wallpapers().front().contains(QStringLiteral("livePhotoVideo")));
        QCOMPARE(send(QUrl(server->serverURL().toString() + QStringLiteral("/videos/%1.mov").arg(withoutVideo))).status, 404);
    }

    void updateFeedOffersItsSignedReleasesNewestFirst_data()
    {
        QTest::addColumn<QStringList>("given");  // --update-release, in this order
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("tampered");  // --update-tampered
        QTest::newRow("the running version") << QStringList{"1.0.0"} << QStringList{"1.0.0"} << QString();
        QTest::newRow("an update") << QStringList{"1.0.0", "9.9.9"} << QStringList{"9.9.9", "1.0.0"} << QString();
        QTest::newRow("the update given first") << QStringList{"9.9.9", "1.0.0"} << QStringList{"9.9.9", "1.0.0"} << QString();
        // Compared as text, 1.9 would stand above 1.10; number by number, 10 is more than 9. A
        // beta ranks below its own release.
        QTest::newRow("1.10 above 1.9") << QStringList{"1.9", "1.10", "1.10.0-beta.2"}
                                        << QStringList{"1.10", "1.10.0-beta.2", "1.9"} << QString();
        // 1.0.0 and 1.0 are the same version: the one given later replaces the first and keeps its
        // own spelling.
        QTest::newRow("the same version again") << QStringList{"1.0.0", "1.0"} << QStringList{"1.0"} << QString();
        QTest::newRow("a tampered update") << QStringList{"1.0.0", "9.9.9"} << QStringList{"9.9.9", "1.0.0"}
                                           << QStringLiteral("9.9.9");
    }

    // What a run of zarn meets on the embedded default: the feed parses, each
    // archive is the given file and verifies with the run's key only.
    void updateFeedOffersItsSignedReleasesNewestFirst()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, offered);
        QFETCH(QString, tampered);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const ZarnTest::ReleaseKeyPair runKey = ZarnTest::makeReleaseKeyPair(folder.path());
        // The server never gets this key, so no download may verify with it.
        const ZarnTest::ReleaseKeyPair otherKey = ZarnTest::makeReleaseKeyPair(folder.path(), QStringLiteral("other"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("notes")));
        // CDATA cannot hold "]]>" whole: the server splits it.
        const QString notes = QStringLiteral("## Zarn %1\n- The text ]]> stays as written.").arg(offered.first());
        // Only the newest version gets notes; the others must show the server's default text.
        QFile notesFile(folder.filePath(QStringLiteral("notes/%1.md").arg(offered.first())));
        QVERIFY(notesFile.open(QIODevice::WriteOnly) && notesFile.write(notes.toUtf8()) > 0);
        // Closed before the program starts, so that the text is on disk when it reads the file.
        notesFile.close();

        // Port 0 lets the system choose a free port, which the printed address then tells.
        QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--update-key"),
                              runKey.privateKeyFile, QStringLiteral("--update-notes"), folder.filePath(QStringLiteral("notes"))};
        if (!tampered.isEmpty()) arguments << QStringLiteral("--update-tampered") << tampered;
        QMap<QString, QString> archives;
        for (const QString& version : given) {
            // The content names the version, so that archives served under each other's names
            // would differ.
            archives[version] = ZarnTest::makeReleaseArchive(
                folder.filePath(QString()), version, {{QStringLiteral("bin/zarn"), "zarn " + version.toUtf8()}});
            arguments << QStringLiteral("--update-release") << version + QLatin1Char('=') + archives[version];
        }
        QUrl origin;
        const auto program = startProgram(arguments, origin);
        // The address stays empty when the program did not start or printed no line; its error
        // output then explains why.
        QVERIFY2(origin.isValid() && !origin.isEmpty(), program->readAllStandardError().constData());

        const Answer answer = send(QUrl(origin.toString() + QStringLiteral("/updates/feed.xml")));
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.contentType.startsWith("application/rss+xml"));
        const Platform::UpdateFeed feed = Platform::parseUpdateFeed(answer.body);
        // An entry that the parser passed over would otherwise only show up as a missing version.
        QVERIFY(feed.skipped.isEmpty());
        QStringList versions;
        for (const Platform::UpdateItem& item : feed.items) versions << item.version.text();
        // Checks order as well as content: newest first, whatever the order of the options.
        QCOMPARE(versions, offered);

        const auto key = Platform::UpdatePublicKey::fromBase64(runKey.publicKeyBase64);
        const auto other = Platform::UpdatePublicKey::fromBase64(otherKey.publicKeyBase64);
        for (const Platform::UpdateItem& item : feed.items) {
            const QString version = item.version.text();
            QCOMPARE(item.enclosure.url.path(), QStringLiteral("/updates/zarn-%1-linux-x86_64.tar.xz").arg(version));
            QCOMPARE(item.displayVersion, version);
            QVERIFY(item.publicationDate.isValid());
            QCOMPARE(item.releaseNotes.trimmed(), version == offered.first() ? notes : QStringLiteral("A release offered by the local catalogue."));
            QCOMPARE(send(item.webPage).status, 200);

            const Answer download = send(item.enclosure.url);
            QCOMPARE(download.status, 200);
            // Both sides are truth values: the bytes must equal the given file, except for the
            // tampered version, where they must differ.
            QCOMPARE(download.body == fileBytes(archives.value(version)), version != tampered);
            // Tampering keeps the size, so a check of length alone would not notice it.
            QCOMPARE(download.body.size(), fileBytes(archives.value(version)).size());
            const QString downloaded = folder.filePath(QStringLiteral("downloaded-") + version);
            QFile file(downloaded);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(download.body) == download.body.size());
            // Flushes the file before the check below opens it by name.
            file.close();
            // The tampered archive must fail on its signature, not on some other property of the
            // file.
            QCOMPARE(Platform::verifyUpdateFile(downloaded, item.enclosure, key),
                     version == tampered ? Platform::UpdateFileCheck::badSignature : Platform::UpdateFileCheck::verified);
            // The wrong key fails for each archive, tampered or not.
            QCOMPARE(Platform::verifyUpdateFile(downloaded, item.enclosure, other), Platform::UpdateFileCheck::badSignature);
        }
        // A well-formed name of a version that was not offered.
        QCOMPARE(send(QUrl(origin.toString() + QStringLiteral("/updates/zarn-0.1-linux-x86_64.tar.xz"))).status, 404);
        program->terminate();
        QVERIFY(program->waitForFinished(20000));
    }

    void refusesUpdateOptionsItCannotServe_data()
    {
        QTest::addColumn<QStringList>("arguments");  // KEY, NOTKEY and ARCHIVE stand for files of the test
        QTest::addColumn<int>("exitCode");
        // In these rows, exit code 2 stands for options that are incomplete as written: no key
        // beside the release, or no "VERSION=" before the archive. Code 1 stands for complete
        // options whose version, archive or key turns out to be unusable.
        QTest::newRow("a release without a key") << QStringList{"--update-release", "1.0.0=ARCHIVE"} << 2;
        QTest::newRow("a release without a version") << QStringList{"--update-key", "KEY", "--update-release", "ARCHIVE"} << 2;
        QTest::newRow("not a version") << QStringList{"--update-key", "KEY", "--update-release", "v1.0=ARCHIVE"} << 1;
        QTest::newRow("a missing archive") << QStringList{"--update-key", "KEY", "--update-release", "1.0.0=ARCHIVE.missing"} << 1;
        QTest::newRow("not a key") << QStringList{"--update-key", "NOTKEY", "--update-release", "1.0.0=ARCHIVE"} << 1;
    }

    void refusesUpdateOptionsItCannotServe()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QTemporaryDir folder;
        const ZarnTest::ReleaseKeyPair key = ZarnTest::makeReleaseKeyPair(folder.path());
        const QString archive = ZarnTest::makeReleaseArchive(folder.path(), QStringLiteral("1.0.0"), {{QStringLiteral("bin/zarn"), "zarn"}});
        // NOTKEY goes first because it contains KEY, which would otherwise turn it into "NOT" and
        // a path. It becomes the archive, a file that exists but holds no key. "ARCHIVE.missing"
        // becomes the archive's path with a suffix, which names no file.
        for (QString& argument : arguments)
            argument.replace(QStringLiteral("NOTKEY"), archive).replace(QStringLiteral("KEY"), key.privateKeyFile)
                .replace(QStringLiteral("ARCHIVE"), archive);
        const ZarnTest::ProgramRun run = ZarnTest::runProgram(QStringLiteral(ZARN_CATALOGUE_SERVER), QStringList{"--port", "0"} + arguments,
                                                              {{QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret)}});
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY(run.output.isEmpty());  // it never listened
        QVERIFY(!run.errors.isEmpty());
    }

    void programStopsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("afterAddress");
        // Makes four rows, two for each signal.
        for (const auto& [name, number] : {std::pair("SIGTERM", int(SIGTERM)), std::pair("SIGINT", int(SIGINT))}) {
            QTest::addRow("%s at once", name) << number << false;
            QTest::addRow("%s after the address", name) << number << true;
        }
    }

    void programStopsCleanlyOnSignal()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, afterAddress);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        program.setProcessEnvironment(environment);
        ZarnTest::holdTerminationSignals(program);
        program.start(QStringLiteral(ZARN_CATALOGUE_SERVER), {QStringLiteral("--port"), QStringLiteral("0")});
        QVERIFY(program.waitForStarted());
        // Without this wait the signal may arrive at any point of the program's startup, and it
        // must end just as cleanly then.
        if (afterAddress) QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 20000);

        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        QVERIFY2(program.waitForFinished(20000), "the server did not act on the signal");
        // A process killed by the signal's default action would be reported as CrashExit, so this
        // shows that the program ended by itself.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

ZARN_TEST_GUILESS_MAIN(CatalogueServerTest)
#include "tst_CatalogueServer.moc"
