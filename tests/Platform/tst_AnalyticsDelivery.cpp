// How the analytics service posts its batches, against loopback peers: a
// redirect to another origin is followed without the key, and a collector
// that trickles its answer is cut off at the request deadline, the events
// kept for a later try.
#include "Platform/AnalyticsService.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/ShortDeadlines.h"

#include <QtTest>

using Platform::AnalyticsService;
using ZarnTest::MisbehavingPeer;

namespace {

const QByteArray kKey = "collector-key";

bool carriesTheKey(const QByteArray& head) { return head.toLower().contains("authorization: bearer " + kKey.toLower()); }

}  // namespace

class AnalyticsDeliveryTest : public QObject {
    Q_OBJECT

private slots:
    // Runs first: the service is one per process, and a failed post makes it
    // wait before the next one.
    void aRedirectToAnotherOriginGoesWithoutTheKey()
    {
        MisbehavingPeer endpoint;
        MisbehavingPeer elsewhere;
        endpoint.start();
        const QUrl target = elsewhere.start().resolved(QUrl(QStringLiteral("/collect")));
        endpoint.answer("/collect", {.head = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + target.toEncoded() +
                                             "\r\nContent-Length: 0"});
        elsewhere.answer("/collect", {.head = "HTTP/1.1 204 No Content\r\nContent-Length: 0"});
        AnalyticsService& service = AnalyticsService::shared();
        service.configure({endpoint.url("/collect"), QString::fromLatin1(kKey)});
        service.logEvent(QStringLiteral("redirected"), {});
        QTRY_COMPARE(service.queuedEventCount(), std::size_t(0));
        QCOMPARE(endpoint.heads.size(), 1);
        QVERIFY(carriesTheKey(endpoint.heads.constFirst()));
        QCOMPARE(elsewhere.heads.size(), 1);
        QVERIFY(elsewhere.heads.constFirst().startsWith("POST /collect "));
        QVERIFY2(!carriesTheKey(elsewhere.heads.constFirst()), elsewhere.heads.constFirst().constData());
    }

    void aTricklingCollectorIsCutOffAtTheDeadline()
    {
        const ZarnTest::ShortDeadlines deadlines(std::chrono::milliseconds(1500));
        MisbehavingPeer endpoint;
        endpoint.start();
        // Short enough for the bound on the answer: only the deadline ends it.
        endpoint.answer("/collect", {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100", "x",
                                     MisbehavingPeer::Body::trickle});
        AnalyticsService& service = AnalyticsService::shared();
        service.configure({endpoint.url("/collect"), QString::fromLatin1(kKey)});
        service.logEvent(QStringLiteral("trickled"), {});
        QTRY_COMPARE(endpoint.heads.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(endpoint.closedEndlessConnections, 1, 8000);
        QCOMPARE(service.queuedEventCount(), std::size_t(1));
    }
};

ZARN_TEST_GUILESS_MAIN(AnalyticsDeliveryTest)
#include "tst_AnalyticsDelivery.moc"
