// Every HTTP client of the program against a server whose bodies never end:
// as the answer, as a redirect's own body, and as the answer after the most
// redirects allowed. Each request ends within its deadline, having taken no
// more than its client's limit (of a redirect, a short prefix).
#include "ZarnKit/API/HTTPSession.h"
#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/Mac/ImageFileDownload.h"

#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include "Platform/AnalyticsService.h"
#include "Platform/Await.h"
#include "Platform/BoundedReplyBody.h"
#include "Platform/RedirectLoop.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/ShortDeadlines.h"
#include "tests/support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using ZarnTest::MisbehavingPeer;

namespace {

enum class Client { wallpaperDownload, session, publicAPI, imagePipeline, analytics };
enum class Shape { endlessAnswer, endlessRedirectBody, endlessAnswerAfterTheMostRedirects };

constexpr qint64 kMiB = 1024 * 1024;
// What the kernel's and the peer's buffers may hold beyond what the client took.
constexpr qint64 kInFlight = 32 * kMiB;
// Well inside the deadline, a bounded request has long ended, also in a
// sanitizer build on a loaded machine (the picture's limit is 256 MiB).
constexpr std::chrono::seconds kDeadline{60};

QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Platform::Error& error) {
        return error.describe();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

// The outcome of `task`: "answered", or what it threw.
template <typename T>
QString outcomeOf(QCoro::Task<T> task)
{
    try {
        Platform::waitFor(std::move(task));
        return QStringLiteral("answered");
    } catch (...) {
        return describe(std::current_exception());
    }
}

QByteArray entryPath(Client client) { return client == Client::publicAPI ? "/v3/wallpapers/today" : "/entry"; }

QByteArray contentType(Client client)
{
    const bool picture = client == Client::wallpaperDownload || client == Client::imagePipeline;
    return picture ? "image/png" : "application/json";
}

MisbehavingPeer::Answer endless(Client client)
{
    return {"HTTP/1.1 200 OK\r\nContent-Type: " + contentType(client), {}, MisbehavingPeer::Body::endlessUntilClose};
}

}  // namespace

Q_DECLARE_METATYPE(Client)
Q_DECLARE_METATYPE(Shape)

class ClientBodyBoundsTest : public QObject {
    Q_OBJECT

private:
    ZarnTest::TestEnvironment environment_;
    QNetworkAccessManager manager_;

    QString run(Client client, const MisbehavingPeer& peer, const QUrl& entry)
    {
        switch (client) {
        case Client::wallpaperDownload: {
            const QTemporaryDir folder;
            ZarnKit::ImageFileDownload::Request request{.session = &manager_, .url = entry, .folder = folder.path(),
                                                        .checkAnswer = &ZarnKit::ImageFileDownload::requireImageAnswer};
            return outcomeOf(ZarnKit::ImageFileDownload::fetch(std::move(request)));
        }
        case Client::session: {
            const ZarnKit::HTTPSession session(&manager_);
            ZarnKit::HTTPRequest request{.url = entry};
            return outcomeOf(session.send(std::move(request)));
        }
        case Client::publicAPI: {
            ZarnPublicAPI::ZarnPublicAPIClient api(
                ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = peer.url("/v3"),
                                                          .jwtSecret = "k3Y9sQ2vT8wL1mN4pR7xZ0bC5dF6gH2j"},
                &manager_, []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> {
                    ZarnPublicAPI::ZarnRequestContext context{.issuer = QStringLiteral("com.zarn.app"),
                                                              .subject = QStringLiteral("bounded")};
                    co_return context;
                },
                {});
            return outcomeOf(api.fetchTodayWallpaper());
        }
        case Client::imagePipeline: {
            const QTemporaryDir images;
            ZarnKit::ImagePipeline pipeline(ZarnKit::ImagePipeline::Options{.cacheDirectory = images.path()});
            return outcomeOf(pipeline.retrieveImage(ZarnKit::ZarnRemoteResource(entry), QSize(64, 64)));
        }
        case Client::analytics: {
            // The batch leaves the queue when the collector took it or refused
            // it for good; an answer past the bound keeps it for a later try.
            Platform::AnalyticsService& service = Platform::AnalyticsService::shared();
            service.configure({entry, QString()});
            service.logEvent(QStringLiteral("bounded"), {});
            if (!QTest::qWaitFor([&] { return peer.closedEndlessConnections > 0; }, 2 * kDeadline.count() * 1000))
                return QStringLiteral("not ended");
            const bool left = QTest::qWaitFor([&] { return service.queuedEventCount() == 0; }, 5000);
            return left ? QStringLiteral("left the queue") : QStringLiteral("kept");
        }
        }
        Q_UNREACHABLE();
    }

private slots:
    void endlessBodiesAreBounded_data()
    {
        QTest::addColumn<Client>("client");
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<QString>("outcome");  // a part of it
        QTest::addColumn<qint64>("limit");     // body bytes the client may take

        const QString json = QStringLiteral("The answer is larger than %1 bytes.").arg(Platform::kMaximumJSONBodySize);
        const QString picture = QStringLiteral("tooLarge(%1)").arg(ZarnKit::ImageFileDownload::kLargestImage);
        struct Row {
            const char* name;
            Client client;
            QString tooLarge;  // the outcome of an endless answer
            QString missing;   // the outcome of a 404
            qint64 limit;
        };
        const Row rows[] = {
            {"wallpaper download", Client::wallpaperDownload, picture, "httpStatus(404)",
             ZarnKit::ImageFileDownload::kLargestImage},
            {"session", Client::session, json, "Response status code was unacceptable: 404.", Platform::kMaximumJSONBodySize},
            {"public API", Client::publicAPI, json, "httpStatus(404)", Platform::kMaximumJSONBodySize},
            {"image pipeline", Client::imagePipeline, "tooLarge(", "badStatus(404)", ZarnKit::ImagePipeline::kLargestThumbnail},
            {"analytics", Client::analytics, "kept", "left the queue", 0},
        };
        for (const Row& row : rows) {
            QTest::addRow("%s: endless answer", row.name)
                << row.client << Shape::endlessAnswer << row.tooLarge << row.limit;
            // Followed all the same, to a 404.
            QTest::addRow("%s: endless redirect body", row.name)
                << row.client << Shape::endlessRedirectBody << row.missing << Platform::kMaximumErrorBodyPrefix;
            QTest::addRow("%s: endless answer after the most redirects", row.name)
                << row.client << Shape::endlessAnswerAfterTheMostRedirects << row.tooLarge << row.limit;
        }
    }

    void endlessBodiesAreBounded()
    {
        QFETCH(Client, client);
        QFETCH(Shape, shape);
        QFETCH(QString, outcome);
        QFETCH(qint64, limit);
        const ZarnTest::ShortDeadlines deadlines(kDeadline);
        const Platform::ScopedWaitBound bound(kDeadline + std::chrono::seconds(30));
        MisbehavingPeer peer;
        peer.start();
        const QByteArray entry = entryPath(client);
        switch (shape) {
        case Shape::endlessAnswer: peer.answer(entry, endless(client)); break;
        case Shape::endlessRedirectBody:
            peer.answer(entry, {"HTTP/1.1 302 Found\r\nLocation: /target\r\nContent-Type: text/html", {},
                                MisbehavingPeer::Body::endlessUntilClose});
            break;
        case Shape::endlessAnswerAfterTheMostRedirects:
            for (int hop = 0; hop < Platform::RedirectOptions::kMaximumRedirects; ++hop) {
                const QByteArray from = hop == 0 ? entry : "/hop" + QByteArray::number(hop);
                const QByteArray to = hop + 1 == Platform::RedirectOptions::kMaximumRedirects
                                          ? QByteArray("/end")
                                          : "/hop" + QByteArray::number(hop + 1);
                peer.answer(from, {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + to, {}});
            }
            peer.answer("/end", endless(client));
            break;
        }

        const QString seen = run(client, peer, peer.url(entry));
        QVERIFY2(seen.contains(outcome), qPrintable(seen));
        QTRY_VERIFY_WITH_TIMEOUT(peer.closedEndlessConnections >= 1, 10000);
        // The analytics service tries a kept batch again, so its peer may see
        // more than one answer cut off (and one more under way): each is bounded.
        const qint64 answers = client == Client::analytics ? peer.closedEndlessConnections + 1 : 1;
        if (client != Client::analytics) QCOMPARE(peer.closedEndlessConnections, 1);
        QVERIFY2(peer.endlessBytesSent <= answers * (limit + kInFlight),
                 qPrintable(QString::number(peer.endlessBytesSent)));
        if (shape == Shape::endlessRedirectBody) QCOMPARE(peer.requestsFor("/target"), 1);
        if (shape == Shape::endlessAnswerAfterTheMostRedirects) QCOMPARE(peer.requestsFor("/end"), 1);
    }
};

ZARN_TEST_GUILESS_MAIN(ClientBodyBoundsTest)
#include "tst_ClientBodyBounds.moc"
