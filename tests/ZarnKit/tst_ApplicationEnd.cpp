// Work that still waits when the program quits ends then, instead of staying
// suspended for ever: replies of both network layers and sleeps.
#include "ZarnKit/API/HTTPSession.h"

#include "ZarnPublicAPI/ZarnPublicAPIClient.h"

#include "Platform/ApplicationLifetime.h"

#include "tests/support/GuardedTestMain.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <exception>
#include <functional>

namespace {

// Takes connections and reads requests, never answering any.
class SilentPeer : public QObject {
public:
    // Lets the test wait until its requests have really arrived before it ends the program's work.
    int requests = 0;

    // Listens on a port chosen by the system and returns the address to use, so test runs side by
    // side do not collide.
    QUrl start()
    {
        if (!server_.listen(QHostAddress::LocalHost)) qFatal("cannot listen");
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so all of them
            // are taken.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A blank line ends the header section of an HTTP request. Once it is read,
                    // the sender has nothing left to do but wait for a reply.
                    if (socket->readAll().contains("\r\n\r\n")) ++requests;
                });
            }
        });
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
    }

private:
    QTcpServer server_;
};

// Runs `work` to its end, noting whether it ended and how.
struct Outcome {
    bool ended = false;
    bool failed = false;
};

// Takes the function by value, so that the closure lives in this coroutine's frame for as long as
// the work is suspended; a lambda coroutine reaches its captures through that closure. The outcome
// is a reference and must outlive the work.
QCoro::Task<> observe(std::function<QCoro::Task<>()> work, Outcome& outcome)
{
    try {
        co_await work();
    } catch (...) {
        outcome.failed = true;
    }
    outcome.ended = true;
}

}  // namespace

class ApplicationEndTest : public QObject {
    Q_OBJECT

private slots:
    void waitingWorkEndsWhenTheProgramQuits()
    {
        SilentPeer peer;
        const QUrl origin = peer.start();
        QNetworkAccessManager manager;
        ZarnPublicAPI::ZarnPublicAPIClient publicClient(
            ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = origin, .jwtSecret = "secret"}, &manager,
            []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> { co_return ZarnPublicAPI::ZarnRequestContext{}; });

        Outcome session, publicAPI, sleep;
        // The tasks run as soon as they are called, up to their first wait, so all three are
        // pending together.
        QCoro::Task<> sessionWork = observe(
            [&]() -> QCoro::Task<> {
                ZarnKit::HTTPRequest request;
                request.url = ZarnKit::RequestURL(origin.resolved(QUrl(QStringLiteral("/held"))));
                (void)co_await ZarnKit::HTTPSession::shared().send(std::move(request));
            },
            session);
        QCoro::Task<> publicWork = observe(
            [&]() -> QCoro::Task<> { (void)co_await publicClient.fetchTodayWallpaper(std::nullopt); }, publicAPI);
        QCoro::Task<> sleepWork = observe(
            []() -> QCoro::Task<> { co_await Platform::sleepFor(std::chrono::hours(1)); }, sleep);

        // Two requests, one from each network layer; the sleep sends none.
        QVERIFY(QTest::qWaitFor([&] { return peer.requests == 2; }, 20000));
        QVERIFY(!session.ended && !publicAPI.ended && !sleep.ended);

        // The checks follow without a turn of the event loop, so the work has to end within this
        // call. Each piece ends by an exception, not by a normal return.
        Platform::endApplicationWork();
        QVERIFY(session.ended && session.failed);
        QVERIFY(publicAPI.ended && publicAPI.failed);
        QVERIFY(sleep.ended && sleep.failed);

        // Nothing started afterwards waits either.
        Outcome late;
        QCoro::Task<> lateWork = observe(
            []() -> QCoro::Task<> { co_await Platform::sleepFor(std::chrono::hours(1)); }, late);
        // Work begun after the end fails before observe() returns, instead of sleeping for an
        // hour.
        QVERIFY(late.ended && late.failed);
    }
};

ZARN_TEST_GUILESS_MAIN(ApplicationEndTest)
#include "tst_ApplicationEnd.moc"
