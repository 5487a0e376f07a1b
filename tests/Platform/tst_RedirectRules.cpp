// The redirect rules shared by every HTTP client of the program, and the one
// loop that follows redirects under them, against loopback peers.
#include "Platform/RedirectLoop.h"
#include "Platform/RedirectRules.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/TestAwait.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include "Platform/Await.h"

using namespace Platform::RedirectRules;
using Platform::Hop;
using Platform::RedirectOptions;
using Platform::RedirectOutcome;
using Platform::TransferLimits;
using Platform::nextHop;
using Platform::sendFollowingRedirects;
using ZarnTest::MisbehavingPeer;

namespace {
// Far above any answer of these cases.
constexpr qint64 kAnyBody = qint64(1) << 40;
}  // namespace

// The cases go from the inside out: first the rules on bare URLs and requests, then nextHop
// without a network, then the whole loop against peers that record what they were sent.
class RedirectRulesTest : public QObject {
    Q_OBJECT

private slots:
    void refusesAllButTheWeb_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("refusal");  // empty: followed
        QTest::newRow("http to http") << "http://a.test/x" << "http://b.test/y" << "";
        QTest::newRow("http to https") << "http://a.test/x" << "https://a.test/y" << "";
        QTest::newRow("https to https") << "https://a.test/x" << "https://b.test/y" << "";
        // The scheme itself is allowed here; it is the step down from https that is refused, hence
        // a message of its own.
        QTest::newRow("https to http") << "https://a.test/x" << "http://a.test/y"
                                       << "Refused a redirect from https to http.";
        QTest::newRow("file") << "http://a.test/x" << "file:///etc/passwd" << "Refused a redirect to the \"file\" scheme.";
        QTest::newRow("data") << "http://a.test/x" << "data:text/plain,hi" << "Refused a redirect to the \"data\" scheme.";
        QTest::newRow("qrc") << "https://a.test/x" << "qrc:/icons/a.png" << "Refused a redirect to the \"qrc\" scheme.";
        QTest::newRow("ftp") << "http://a.test/x" << "ftp://a.test/f" << "Refused a redirect to the \"ftp\" scheme.";
        // "//" has neither scheme nor host, so the message puts a question mark where the scheme
        // would stand.
        QTest::newRow("no scheme") << "http://a.test/x" << "//" << "Refused a redirect to the \"?\" scheme.";
    }

    void refusesAllButTheWeb()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, refusal);
        // refusalReason returns no value for a redirect that may be followed. value_or turns that
        // into an empty string, which matches the empty column in the table.
        QCOMPARE(refusalReason(QUrl(from), QUrl(to)).value_or(QString()), refusal);
    }

    void keepsCredentialsWithTheirOrigin_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same origin") << "http://a.test:8080/x" << "http://a.test:8080/y" << true;
        QTest::newRow("other port") << "http://a.test:8080/x" << "http://a.test:8081/x" << false;
        QTest::newRow("other host") << "https://a.test/x" << "https://b.test/x" << false;
        // An origin is scheme, host and port together. Even the step up to https, which the table
        // above lets through, therefore loses the credentials.
        QTest::newRow("other scheme") << "http://a.test/x" << "https://a.test/x" << false;
    }

    void keepsCredentialsWithTheirOrigin()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, kept);
        QNetworkRequest request{QUrl(from)};
        request.setRawHeader("Authorization", "Bearer t");
        request.setRawHeader("Cookie", "s=1");
        // Accept is the control: it must survive in every row, so clearing all headers would not
        // pass for stripping the credentials.
        request.setRawHeader("Accept", "application/json");
        stripCredentialsForHop(request, QUrl(from), QUrl(to));
        QCOMPARE(request.hasRawHeader("Authorization"), kept);
        QCOMPARE(request.hasRawHeader("Cookie"), kept);
        QVERIFY(request.hasRawHeader("Accept"));
    }

    // The one loop every client follows redirects with.
    void followsUnderTheRules_data()
    {
        QTest::addColumn<QString>("location");  // "other:" points at the second peer
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("otherRequests");
        QTest::newRow("to a local file") << "file:SECRET" << false << "Refused a redirect to the \"file\" scheme." << 0;
        QTest::newRow("to data") << "data:text/plain,SECRET" << false << "Refused a redirect to the \"data\" scheme." << 0;
        QTest::newRow("to ftp") << "ftp://127.0.0.1/x" << false << "Refused a redirect to the \"ftp\" scheme." << 0;
        QTest::newRow("another origin, no credentials") << "other:/landing" << false << "" << 1;
        // Followed, but the credentials stay behind.
        QTest::newRow("another origin with credentials") << "other:/landing" << true << "" << 1;
    }

    void followsUnderTheRules()
    {
        QFETCH(QString, location);
        QFETCH(bool, credentials);
        QFETCH(QString, refusal);
        QFETCH(int, otherRequests);
        QTemporaryDir dir;
        // The file really exists, so a loop that did follow the "file" row could read it, and its
        // text would show up in the body checked at the end.
        const QString secretPath = ZarnTest::writeLocalSecret(dir.path(), "local-file-secret-5f1c");

        MisbehavingPeer first, other;
        first.start();
        other.start();
        // The table is built before the temporary folder and the peers exist, so it holds
        // placeholders that are filled in here. "other:/landing" becomes the second peer's address
        // followed by /landing, a full URL with a port of its own and so another origin than the
        // first peer.
        location.replace(QStringLiteral("SECRET"), secretPath);
        location.replace(QStringLiteral("other:"), other.url("").toString());
        first.answer("/old", {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + location.toUtf8(), {}});
        other.answer("/landing", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2", "ok"});

        QNetworkAccessManager manager;
        Hop hop{.request = QNetworkRequest(first.url("/old"))};
        if (credentials) {
            hop.request.setRawHeader("Authorization", "Bearer t");
            hop.request.setRawHeader("Cookie", "s=1");
        }
        const TransferLimits limits;
        const RedirectOptions options;
        const RedirectOutcome outcome = ZARN_AWAIT(sendFollowingRedirects(&manager, hop, limits, kAnyBody, options));
        // An empty refusal in the table means that the final answer must arrive; otherwise the
        // loop must end as refused, with the same text that refusalReason gives.
        QCOMPARE(outcome.end, refusal.isEmpty() ? RedirectOutcome::End::answered : RedirectOutcome::End::refused);
        QCOMPARE(outcome.reason, refusal);
        QCOMPARE(other.heads.size(), otherRequests);
        // In the refused rows this list is empty and the loop checks nothing. It matters in the
        // row with credentials, where one request does reach the second peer.
        for (const QByteArray& head : other.heads) {
            QVERIFY(!head.toLower().contains("authorization"));
            QVERIFY(!head.toLower().contains("cookie"));
        }
        QVERIFY(first.heads.first().startsWith("GET /old "));
        // The first peer must get the credentials when they were set. Without this check, a loop
        // that never sent them at all would pass the checks above.
        QCOMPARE(ZarnTest::carries(first.heads.first(), {"Authorization", "Bearer t"}), credentials);
        const QByteArray body = outcome.body->takeBody();
        QVERIFY(!body.contains("local-file-secret"));
        // The body is taken after a refusal too, so the outcome must carry a body object in both
        // cases, an empty one when refused.
        QCOMPARE(body, refusal.isEmpty() ? QByteArray("ok") : QByteArray());
    }

    // A chain of redirects arrives up to the limit; one hop more fails.
    void followsUpToTheHopLimit_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("one") << 1 << true;
        QTest::newRow("two") << 2 << true;
        QTest::newRow("three") << 3 << true;
        QTest::newRow("the limit") << RedirectOptions::kMaximumRedirects << true;
        // The limit counts redirects, not requests: a chain of exactly kMaximumRedirects still
        // arrives, after one request more than that.
        QTest::newRow("one over the limit") << RedirectOptions::kMaximumRedirects + 1 << false;
    }

    void followsUpToTheHopLimit()
    {
        QFETCH(int, hops);
        QFETCH(bool, arrives);
        MisbehavingPeer peer;
        peer.start();
        chain(peer, hops, "/end", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 4", "done"});

        QNetworkAccessManager manager;
        int followed = 0;
        const RedirectOptions options{
            .willFollow = [&](QNetworkReply&, const Hop&, const QUrl&) { ++followed; }};
        const Hop first{.request = QNetworkRequest(peer.url("/hop0"))};
        const TransferLimits limits;
        const RedirectOutcome outcome = ZARN_AWAIT(sendFollowingRedirects(&manager, first, limits, kAnyBody, options));
        QCOMPARE(outcome.end, arrives ? RedirectOutcome::End::answered : RedirectOutcome::End::tooManyRedirects);
        // With one hop over the limit, the last redirect is received but not followed, so the
        // count stops at kMaximumRedirects and does not become kMaximumRedirects + 1.
        QCOMPARE(outcome.redirectCount, std::min(hops, RedirectOptions::kMaximumRedirects));
        QCOMPARE(followed, outcome.redirectCount);
        if (arrives) {
            QCOMPARE(outcome.body->takeBody(), QByteArray("done"));
            // The outcome's hop is the last one requested, not the one passed in, so a caller can
            // tell where the answer came from.
            QCOMPARE(outcome.hop.url(), peer.url("/end"));
        } else {
            QCOMPARE(outcome.reason, QStringLiteral("Too many redirects."));
            QCOMPARE(peer.requestsFor("/end"), 0);
        }
    }

    // 303 (and a POST under 301 or 302) goes on as a body-less GET.
    void changesTheMethodAsRedirectsSay_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("nextMethod");
        QTest::newRow("POST 303") << QByteArray("POST") << 303 << QByteArray("GET");
        QTest::newRow("PUT 303") << QByteArray("PUT") << 303 << QByteArray("GET");
        QTest::newRow("POST 301") << QByteArray("POST") << 301 << QByteArray("GET");
        QTest::newRow("POST 302") << QByteArray("POST") << 302 << QByteArray("GET");
        QTest::newRow("POST 307") << QByteArray("POST") << 307 << QByteArray("POST");
        // 301 rewrites only POST, so PUT stays PUT with its body. 303 rewrites PUT as well, but
        // leaves HEAD alone, since a GET would bring a body that was not asked for.
        QTest::newRow("PUT 301") << QByteArray("PUT") << 301 << QByteArray("PUT");
        QTest::newRow("HEAD 303") << QByteArray("HEAD") << 303 << QByteArray("HEAD");
    }

    void changesTheMethodAsRedirectsSay()
    {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(QByteArray, nextMethod);
        Hop hop{.request = QNetworkRequest(QUrl("http://a.test/x")), .method = method};
        if (method != "HEAD") hop.body = QByteArray("{}");
        hop.request.setRawHeader("Content-Type", "application/json");
        const Hop next = nextHop(hop, status, QUrl("http://a.test/y"));
        QCOMPARE(next.method, nextMethod);
        // A body goes on only if the method stays and there was one. POST under 307 keeps it, POST
        // under 303 drops it, and HEAD under 303 keeps its method but has none to send.
        QCOMPARE(next.body.has_value(), nextMethod == method && hop.body);
        // Content-Type follows the method, not the body: in the HEAD row it is still there
        // although the hop has no body.
        QCOMPARE(next.request.hasRawHeader("Content-Type"), nextMethod == method);
        QCOMPARE(next.url(), QUrl("http://a.test/y"));
    }

    // What the server receives on the hop after a redirected POST.
    void aRedirectedPostGoesOnAsTheStatusSays_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("nextMethod");
        QTest::addColumn<QByteArray>("nextBody");
        QTest::newRow("301") << QByteArray("301 Moved Permanently") << QByteArray("GET") << QByteArray();
        QTest::newRow("302") << QByteArray("302 Found") << QByteArray("GET") << QByteArray();
        QTest::newRow("303") << QByteArray("303 See Other") << QByteArray("GET") << QByteArray();
        QTest::newRow("307") << QByteArray("307 Temporary Redirect") << QByteArray("POST") << QByteArray("{\"a\":1}");
        QTest::newRow("308") << QByteArray("308 Permanent Redirect") << QByteArray("POST") << QByteArray("{\"a\":1}");
    }

    void aRedirectedPostGoesOnAsTheStatusSays()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, nextMethod);
        QFETCH(QByteArray, nextBody);
        MisbehavingPeer peer;
        peer.start();
        peer.answer("/form", {"HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nLocation: /landing", {}});
        peer.answer("/landing", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2", "ok"});
        QNetworkAccessManager manager;
        Hop first{.request = QNetworkRequest(peer.url("/form")), .method = "POST", .body = QByteArray("{\"a\":1}")};
        first.request.setRawHeader("Content-Type", "application/json");
        const TransferLimits limits;
        const RedirectOptions options;
        const RedirectOutcome outcome = ZARN_AWAIT(sendFollowingRedirects(&manager, first, limits, kAnyBody, options));
        QCOMPARE(outcome.end, RedirectOutcome::End::answered);
        QCOMPARE(outcome.body->takeBody(), QByteArray("ok"));
        // One request for /form and one for /landing, in that order, so index 1 below is the hop
        // after the redirect.
        QCOMPARE(peer.heads.size(), 2);
        // The space after the path ends the request target, so a longer path would not match. On
        // failure the head that was received is printed.
        QVERIFY2(peer.heads.at(1).startsWith(nextMethod + " /landing "), peer.heads.at(1).constData());
        QCOMPARE(peer.bodies.at(1), nextBody);
        // A GET without a body must not describe one, so Content-Type has to vanish together with
        // the body; under 307 and 308 both arrive again.
        QCOMPARE(peer.heads.at(1).toLower().contains("content-type:"), !nextBody.isEmpty());
    }

    // A server that sends a byte a second keeps the idle time-out away; the
    // deadline ends the request all the same, also over redirects.
    void endsAtTheDeadline_data()
    {
        QTest::addColumn<int>("hops");
        QTest::newRow("no redirect") << 0;
        QTest::newRow("after a redirect") << 1;
    }

    void endsAtTheDeadline()
    {
        QFETCH(int, hops);
        MisbehavingPeer peer;
        peer.start();
        // With no hops, chain puts the slow answer at /hop0 itself, so both rows can start from
        // the same URL.
        chain(peer, hops, "/slow", MisbehavingPeer::trickling("text/plain"));
        QNetworkAccessManager manager;
        // The idle time-out of 30 seconds is far longer than the deadline and starts again with
        // the bytes that arrive, so only the deadline can end this in time. QDeadlineTimer is a
        // fixed point, 2.5 seconds from here, and the redirect in the second row uses up part of
        // the same span.
        const TransferLimits limits{.idleTimeout = std::chrono::seconds(30),
                                    .deadline = QDeadlineTimer(std::chrono::milliseconds(2500))};
        const Hop first{.request = QNetworkRequest(peer.url("/hop0"))};
        const RedirectOptions options;
        const RedirectOutcome outcome = ZARN_AWAIT(sendFollowingRedirects(&manager, first, limits, kAnyBody, options));
        QCOMPARE(outcome.end, RedirectOutcome::End::timedOut);
        // At least one byte was sent, so the deadline cut off a body that was already flowing and
        // not a wait for the first answer.
        QVERIFY(peer.endlessBytesSent >= 1);
        // The peer learns of the closed connection through the event loop, perhaps after the
        // outcome is there, so this check is retried for a while.
        QTRY_COMPARE(peer.closedEndlessConnections, 1);
    }

    // Each MiB that arrives moves a picture's deadline later.
    void aSteadyTransferEarnsTime()
    {
        MisbehavingPeer peer;
        peer.start();
        // No Content-Length and no end: the body goes on until the connection closes, so the
        // transfer can stop only by the deadline or by the abort below.
        peer.answer("/big", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain", {}, MisbehavingPeer::Body::endlessUntilClose});
        QNetworkAccessManager manager;
        constexpr std::chrono::milliseconds base(2000);
        // One MiB earns a whole hour. After the first, the deadline lies far beyond the test,
        // while without that gain it would strike at 2 seconds.
        const TransferLimits limits{.deadline = QDeadlineTimer(base), .perMiB = std::chrono::hours(1)};
        QElapsedTimer sinceStart;
        sinceStart.start();
        bool earned = false;
        qint64 received = 0;
        const RedirectOptions options{.receiveBody = [&](QNetworkReply& reply, QByteArrayView piece) {
            received += piece.size();
            // With a MiB in, the transfer may outlive the base; the test ends it a second after.
            if (!earned && received > 1024 * 1024) {
                earned = true;
                // The delay is measured from the start, not from this moment. If the MiB is in
                // after 300 ms, the timer runs for 2700 ms and aborts at 3 seconds, one second
                // past the base. With the reply as context, the timer does nothing once the reply
                // is gone.
                QTimer::singleShot(base.count() + 1000 - sinceStart.elapsed(), &reply, &QNetworkReply::abort);
            }
        }};
        const Hop first{.request = QNetworkRequest(peer.url("/big"))};
        const RedirectOutcome outcome = ZARN_AWAIT(sendFollowingRedirects(&manager, first, limits, kAnyBody, options));
        QVERIFY(earned);
        // An abort from outside counts as answered, with the cancellation left in the reply's
        // error. Had the deadline not moved, the end would be timedOut at 2 seconds, before the
        // abort.
        QCOMPARE(outcome.end, RedirectOutcome::End::answered);
        QCOMPARE(outcome.reply->error(), QNetworkReply::OperationCanceledError);
    }

private:
    // /hop0 -> /hop1 -> ... -> `end`, `hops` redirects in all, with 301, 302, 303, 307 and 308 in turn.
    static void chain(MisbehavingPeer& peer, int hops, const QByteArray& end, MisbehavingPeer::Answer last)
    {
        static const QList<QByteArray> statuses{"301 Moved Permanently", "302 Found", "303 See Other",
                                                "307 Temporary Redirect", "308 Permanent Redirect"};
        for (int i = 0; i < hops; ++i) {
            // With two hops to /end, /hop0 answers 301 to /hop1 and /hop1 answers 302 to /end.
            // After five hops the statuses start over, so /hop5 sends 301 again.
            const QByteArray next = i + 1 == hops ? end : "/hop" + QByteArray::number(i + 1);
            peer.answer("/hop" + QByteArray::number(i),
                        {"HTTP/1.1 " + statuses.at(i % statuses.size()) + "\r\nContent-Length: 0\r\nLocation: " + next, {}});
        }
        // Without redirects the loop above registers nothing, and the final answer must sit at
        // /hop0, where the callers begin, rather than at the end path.
        peer.answer(hops == 0 ? "/hop0" : end, std::move(last));
    }
};

ZARN_TEST_GUILESS_MAIN(RedirectRulesTest)
#include "tst_RedirectRules.moc"
