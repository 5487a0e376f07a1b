// How the identity client's requests meet a misbehaving loopback server: no
// redirect carries a code or a refresh token on, and the HTTP layer retries
// none of them.
#include "ZarnKit/Auth/Logto/LogtoClient.h"
#include "ZarnKit/Auth/Logto/LogtoCore.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"

#include "Platform/Await.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/MisbehavingPeer.h"
#include "tests/support/ShortDeadlines.h"

#include <QtTest>

using namespace ZarnKit;
using ZarnTest::MisbehavingPeer;

namespace {
// The three requests whose form body carries a secret; each names one branch of send.
enum class FormRequest { refreshToken, authorizationCode, revocation };

// Sends one form request and drops its result, so the caller learns of a failure only by the
// exception. The endpoint is a reference held across the suspension: it must outlive the task,
// which holds for a temporary passed inside the same waitFor expression.
QCoro::Task<> send(FormRequest kind, const QString& endpoint)
{
    switch (kind) {
    case FormRequest::refreshToken:
        co_await LogtoCore::fetchTokenByRefreshToken(HTTPSession::shared(), endpoint, QStringLiteral("app"),
                                                     QStringLiteral("refresh-secret"), std::nullopt, {}, std::nullopt);
        break;
    case FormRequest::authorizationCode:
        co_await LogtoCore::fetchTokenByAuthorizationCode(HTTPSession::shared(), endpoint, QStringLiteral("app"),
                                                          QStringLiteral("code-secret"), QStringLiteral("verifier"),
                                                          QStringLiteral("zarn://callback"));
        break;
    case FormRequest::revocation:
        co_await LogtoCore::revoke(HTTPSession::shared(), QStringLiteral("refresh-secret"), endpoint,
                                   QStringLiteral("app"));
        break;
    }
}
}  // namespace

// Lets the test columns carry these types through QVariant. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FormRequest)
Q_DECLARE_METATYPE(ZarnTest::MisbehavingPeer::Answer)

class LogtoTransportTest : public QObject {
    Q_OBJECT

private slots:
    // Nine rows, three for each request. 307 and 308 tell a client to repeat the same method and
    // body at the new address, so following one would resend the code or the refresh token.
    void formRequestsFollowNoRedirect_data()
    {
        QTest::addColumn<FormRequest>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("crossOrigin");
        for (const auto& [name, kind] : {std::pair{"token by refresh token", FormRequest::refreshToken},
                                         std::pair{"token by code", FormRequest::authorizationCode},
                                         std::pair{"revocation", FormRequest::revocation}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, 307 elsewhere").arg(QLatin1String(name)))) << kind << 307 << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, 308 elsewhere").arg(QLatin1String(name)))) << kind << 308 << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, 307 same origin").arg(QLatin1String(name)))) << kind << 307 << false;
        }
    }

    void formRequestsFollowNoRedirect()
    {
        QFETCH(FormRequest, kind);
        QFETCH(int, status);
        QFETCH(bool, crossOrigin);
        MisbehavingPeer provider, elsewhere;
        provider.start();
        elsewhere.start();
        // In the same-origin rows the redirect leads back to the provider, so following it would
        // show as a second head there; in the others it would show as a first head at the other
        // peer.
        const QUrl target = (crossOrigin ? elsewhere : provider).url("/taken");
        provider.answer("/token", {"HTTP/1.1 " + QByteArray::number(status) +
                                       " Redirect\r\nContent-Length: 0\r\nLocation: " + target.toEncoded(),
                                   {}});
        // The redirect has to come back as the final response: its own status, 307 or 308, is the
        // one in the error.
        try {
            Platform::waitFor(send(kind, provider.url("/token").toString()));
            QFAIL("the request succeeded");
        } catch (const LogtoCore::ResponseError& error) {
            QCOMPARE(error.statusCode(), status);
        }
        QCOMPARE(provider.heads.size(), 1);
        QCOMPARE(elsewhere.heads.size(), 0);
    }

    // The token loop's attempts are the only retries: one request each.
    void failingIdentityRequestsAreSentOnce_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("503") << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0");
        QTest::newRow("502") << QByteArray("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0");
    }

    void failingIdentityRequestsAreSentOnce()
    {
        QFETCH(QByteArray, answer);
        MisbehavingPeer provider;
        provider.start();
        const QByteArray discovery = "/oidc/.well-known/openid-configuration";
        provider.answer(discovery, {answer, {}});
        // The peer's root is the endpoint; the client adds the discovery path to it.
        LogtoClient client(LogtoConfig(provider.url("").toString(), QStringLiteral("app"), {}, {},
                                       LogtoPrompt::consent, false));
        // The same client asks three times and the count has to rise by exactly one each time. A
        // retry inside the HTTP layer would make it larger, and a remembered failure would leave
        // it at 1.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            try {
                Platform::waitFor(client.resolveOidcConfig());
                QFAIL("discovery succeeded");
            } catch (const LogtoError<LogtoClientErrorTypes::OidcConfig>&) {
            }
            QCOMPARE(provider.requestsFor(discovery), attempt);
        }
    }

    // The identity service's answers have the JSON limit of every answer,
    // and its requests the deadline of every request.
    void neverEndingDiscoveryIsCut_data()
    {
        QTest::addColumn<MisbehavingPeer::Answer>("answer");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        // A chunked answer declares no total length, so the limit can only be met by counting the
        // bytes as they arrive.
        QTest::newRow("endless chunked: past the JSON limit")
            << MisbehavingPeer::Answer{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked",
                                       {}, MisbehavingPeer::Body::endlessChunked}
            << QNetworkReply::UnknownContentError;
        // Bytes keep coming here, so a timeout that starts anew with each byte might never fire;
        // the deadline has to cover the whole request.
        QTest::newRow("a byte a second: past the deadline")
            << MisbehavingPeer::trickling("application/json", "{") << QNetworkReply::TimeoutError;
    }

    void neverEndingDiscoveryIsCut()
    {
        QFETCH(MisbehavingPeer::Answer, answer);
        QFETCH(QNetworkReply::NetworkError, error);
        MisbehavingPeer provider;
        provider.start();
        provider.answer("/oidc/.well-known/openid-configuration", answer);
        // Made before the client sends anything and kept to the end of the test, since the request
        // runs under these deadlines.
        const ZarnTest::ShortDeadlines deadlines;
        LogtoClient client(LogtoConfig(provider.url("").toString(), QStringLiteral("app"), {}, {},
                                       LogtoPrompt::consent, false));
        try {
            Platform::waitFor(client.resolveOidcConfig());
            QFAIL("discovery succeeded");
        } catch (const LogtoError<LogtoClientErrorTypes::OidcConfig>& failure) {
            // The discovery error wraps the transport's error. The cast gives null for another
            // type, and the check stops the test before the pointer is used.
            const auto* transport = dynamic_cast<const HTTPError*>(failure.innerError().get());
            QVERIFY(transport);
            QCOMPARE(transport->networkError(), error);
        }
        // At least one byte of the body went out, so the request was cut while receiving and did
        // not fail at the connection.
        QVERIFY(provider.endlessBytesSent >= 1);
        // The peer notices the closed connection some time after the client has thrown, so the
        // count is polled for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(provider.closedEndlessConnections, 1, 30000);
    }
};

ZARN_TEST_GUILESS_MAIN(LogtoTransportTest)
#include "tst_LogtoTransport.moc"
