// The redirect rules shared by every HTTP client of the program, and their
// guard for plain QNetworkAccessManager requests, against a loopback peer.
#include "Platform/RedirectRules.h"

#include "tests/support/MisbehavingPeer.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include "Platform/Await.h"

using namespace Platform::RedirectRules;
using ZarnTest::MisbehavingPeer;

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
        QTest::newRow("https to http") << "https://a.test/x" << "http://a.test/y"
                                       << "Refused a redirect from https to http.";
        QTest::newRow("file") << "http://a.test/x" << "file:///etc/passwd" << "Refused a redirect to the \"file\" scheme.";
        QTest::newRow("data") << "http://a.test/x" << "data:text/plain,hi" << "Refused a redirect to the \"data\" scheme.";
        QTest::newRow("qrc") << "https://a.test/x" << "qrc:/icons/a.png" << "Refused a redirect to the \"qrc\" scheme.";
        QTest::newRow("ftp") << "http://a.test/x" << "ftp://a.test/f" << "Refused a redirect to the \"ftp\" scheme.";
        QTest::newRow("no scheme") << "http://a.test/x" << "//" << "Refused a redirect to the \"?\" scheme.";
    }

    void refusesAllButTheWeb()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, refusal);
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
        request.setRawHeader("Accept", "application/json");
        stripCredentialsForHop(request, QUrl(from), QUrl(to));
        QCOMPARE(request.hasRawHeader("Authorization"), kept);
        QCOMPARE(request.hasRawHeader("Cookie"), kept);
        QVERIFY(request.hasRawHeader("Accept"));
    }

    // Qt following the redirects itself, watched by the guard.
    void guardsPlainRequests_data()
    {
        QTest::addColumn<QString>("location");  // "other:" points at the second peer
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("otherRequests");
        QTest::newRow("to a local file") << "file:SECRET" << false << "Refused a redirect to the \"file\" scheme." << 0;
        QTest::newRow("to data") << "data:text/plain,SECRET" << false << "Refused a redirect to the \"data\" scheme." << 0;
        QTest::newRow("to ftp") << "ftp://127.0.0.1/x" << false << "Refused a redirect to the \"ftp\" scheme." << 0;
        QTest::newRow("another origin, no credentials") << "other:/landing" << false << "" << 1;
        QTest::newRow("another origin with credentials")
            << "other:/landing" << true << "Refused to send credentials to another origin on a redirect." << 0;
    }

    void guardsPlainRequests()
    {
        QFETCH(QString, location);
        QFETCH(bool, credentials);
        QFETCH(QString, refusal);
        QFETCH(int, otherRequests);
        QTemporaryDir dir;
        const QString secretPath = ZarnTest::writeLocalSecret(dir.path(), "local-file-secret-5f1c");

        MisbehavingPeer first, other;
        first.start();
        other.start();
        location.replace(QStringLiteral("SECRET"), secretPath);
        location.replace(QStringLiteral("other:"), other.url("").toString());
        first.answer("/old", {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + location.toUtf8(), {}});
        other.answer("/landing", {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2", "ok"});

        QNetworkAccessManager manager;
        QNetworkRequest request(first.url("/old"));
        if (credentials) request.setRawHeader("Authorization", "Bearer t");
        prepare(request);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        const RedirectGuard* guard = RedirectGuard::watch(reply.get());
        Platform::waitFor([](QNetworkReply* r) -> QCoro::Task<> { co_await r; }(reply.get()));
        // Qt refuses the other schemes itself, before the guard is asked.
        QCOMPARE(reply->error() != QNetworkReply::NoError, !refusal.isEmpty());
        if (guard->refusal()) QCOMPARE(*guard->refusal(), refusal);
        QCOMPARE(other.heads.size(), otherRequests);
        const QByteArray body = reply->readAll();
        QVERIFY(!body.contains("local-file-secret"));
        QCOMPARE(body, refusal.isEmpty() ? QByteArray("ok") : QByteArray());
    }
};

QTEST_GUILESS_MAIN(RedirectRulesTest)
#include "tst_RedirectRules.moc"
