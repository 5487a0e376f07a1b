// zarn opens libcrypto when it first needs it. Here the loader finds a broken
// stand-in first (see CMakeLists.txt): a libcrypto without its functions.

#include "Platform/OnDemandLibraryNames.h"
#include "ZarnKit/Auth/Logto/LogtoCore.h"
#include "ZarnKit/Auth/Logto/LogtoJws.h"

#include "tests/support/LogCapture.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>
#include <stdexcept>

using Platform::LogFlag;
using ZarnKit::LogtoCore::IdTokenVerificationError;

namespace {

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString jsonPart(const QJsonObject& object)
{
    return base64url(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

class MissingLibrariesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { log_ = ZarnTest::LogCapture::install(); }

    void anIdTokenIsRefusedNamingTheLibrary()
    {
        const double now = 1'800'000'000;
        const QString token = jsonPart({{"alg", "RS256"}, {"kid", "main"}}) + '.' +
                              jsonPart({{"iss", "https://id.example/oidc"},
                                        {"aud", "client"},
                                        {"sub", "alice"},
                                        {"iat", now - 10},
                                        {"exp", now + 3600}}) +
                              '.' + base64url(QByteArray(256, '\x5a'));
        ZarnKit::LogtoCore::JwkSet keys;
        keys.keys << QJsonObject{{"kty", "RSA"}, {"kid", "main"}, {"n", base64url(QByteArray(256, '\xc3'))}, {"e", "AQAB"}};
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                ZarnKit::LogtoCore::verifyIdToken(token, "https://id.example/oidc", "client", keys, now);
                QFAIL("an ID token that could not be checked was taken");
            } catch (const IdTokenVerificationError& error) {
                QCOMPARE(error.kind(), IdTokenVerificationError::Kind::invalidSignature);
                QVERIFY2(error.detail().contains(QLatin1String(Platform::Soname::crypto)), qPrintable(error.describe()));
            }
        }
    }

    void randomValuesFailWhereTheyAreAskedFor_data()
    {
        QTest::addColumn<std::function<QString()>>("generate");
        QTest::newRow("state") << std::function<QString()>(&ZarnKit::LogtoCore::generateState);
        QTest::newRow("code verifier") << std::function<QString()>(&ZarnKit::LogtoCore::generateCodeVerifier);
    }

    void randomValuesFailWhereTheyAreAskedFor()
    {
        QFETCH(std::function<QString()>, generate);
        try {
            const QString value = generate();
            QFAIL(qPrintable(QStringLiteral("a random value without a random source: ") + value));
        } catch (const std::runtime_error& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1String(Platform::Soname::crypto)), error.what());
        }
    }

private:
    std::shared_ptr<ZarnTest::LogCapture> log_;
};

QTEST_MAIN(MissingLibrariesTest)
#include "tst_MissingLibraries.moc"
