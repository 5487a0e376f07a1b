#include "ZarnKit/Auth/Logto/LogtoConfig.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"
#include "ZarnKit/Auth/IdentityEndpoint.h"

#include "Platform/BuildSettings.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/LogCapture.h"

#include <QtTest>

using namespace ZarnKit;
namespace Types = ZarnKit::LogtoClientErrorTypes;

class LogtoConfigTest : public QObject {
    Q_OBJECT

private slots:
    void scopesAndResources_data()
    {
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<QStringList>("resources");
        QTest::addColumn<QStringList>("expectedScopes");
        QTest::addColumn<QStringList>("expectedResources");
        const QStringList reserved{"openid", "offline_access", "profile"};
        QTest::newRow("no scopes") << QStringList() << QStringList() << reserved << QStringList();
        QTest::newRow("a reserved scope given again")
            << QStringList{"profile", "email"} << QStringList{"A"} << QStringList{"profile", "email", "openid", "offline_access"}
            << QStringList{"A"};
        QTest::newRow("organizations")
            << QStringList{"urn:logto:scope:organizations"} << QStringList{"A"}
            << QStringList{"urn:logto:scope:organizations", "openid", "offline_access", "profile"}
            << QStringList{"A", "urn:logto:resource:organizations"};
        QTest::newRow("organization roles are not organizations")
            << QStringList{"urn:logto:scope:organization_roles"} << QStringList{"A"}
            << QStringList{"urn:logto:scope:organization_roles", "openid", "offline_access", "profile"}
            << QStringList{"A"};
    }

    void scopesAndResources()
    {
        QFETCH(QStringList, scopes);
        QFETCH(QStringList, resources);
        const LogtoConfig config(QStringLiteral("http://127.0.0.1:3001"), QStringLiteral("app"), scopes, resources);
        QTEST(config.scopes(), "expectedScopes");
        QTEST(config.resources(), "expectedResources");
    }

    void argumentsAreKept()
    {
        const LogtoConfig config(QStringLiteral("https://id.example.test/base"), QStringLiteral("abcdefghijklmnopqrstu"),
                                 {}, {}, LogtoPrompt::login, false);
        QCOMPARE(config.endpoint(), QUrl(QStringLiteral("https://id.example.test/base")));
        QCOMPARE(config.appId(), QStringLiteral("abcdefghijklmnopqrstu"));
        QCOMPARE(config.prompt(), LogtoPrompt::login);
        QVERIFY(!config.usingPersistStorage());
        QCOMPARE(toRaw(LogtoPrompt::consent), QStringLiteral("consent"));
    }

    void endpointThatIsNotAnAddress_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("empty") << QString();
        QTest::newRow("space inside") << QStringLiteral("http://id example.test");
        QTest::newRow("plain word") << QStringLiteral("not a url");
        QTest::newRow("no host") << QStringLiteral("http://");
        QTest::newRow("relative") << QStringLiteral("/oidc");
        QTest::newRow("bad port") << QStringLiteral("http://127.0.0.1:99999");
    }

    void endpointThatIsNotAnAddress()
    {
        QFETCH(QString, endpoint);
        try {
            LogtoConfig config(endpoint, QStringLiteral("app"));
            QFAIL("a configuration was made");
        } catch (const UrlConstructionError& error) {
            QCOMPARE(error.kind(), UrlConstructionError::Kind::unableToConstructUrl);
            QCOMPARE(error.text(), endpoint);
        }
    }

    // The identity service receives the user's credentials: plain http only
    // to a loopback host; a refused endpoint is told once and the build's own
    // is used.
    void identityEndpointRule_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:3001" << true;
        QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2:3001/base" << true;
        QTest::newRow("http to localhost") << "http://localhost:3001" << true;
        QTest::newRow("http to ::1") << "http://[::1]:3001" << true;
        QTest::newRow("https elsewhere") << "https://id.example.test" << true;
        QTest::newRow("http elsewhere") << "http://id.example.test" << false;
        QTest::newRow("http to a LAN address") << "http://192.168.1.10:3001" << false;
        QTest::newRow("http to a name that only starts like loopback") << "http://127.0.0.1.example.test" << false;
        QTest::newRow("http to a name under localhost's") << "http://localhost.example.test" << false;
        QTest::newRow("http to a name that only ends like localhost") << "http://notlocalhost:3001" << false;
        QTest::newRow("http to a host below localhost") << "http://id.localhost:3001" << false;
        QTest::newRow("http to localhost with a final dot") << "http://localhost.:3001" << false;
        QTest::newRow("http to LOCALHOST") << "http://LOCALHOST:3001" << true;
        QTest::newRow("user info") << "https://user:pass@id.example.test" << false;
        QTest::newRow("another scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("not absolute") << "id.example.test" << false;
    }

    void identityEndpointRule()
    {
        QFETCH(QString, configured);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptedIdentityEndpoint(configured), accepted);

        const auto log = ZarnTest::LogCapture::install();
        qputenv("ZARN_IDENTITY_ENDPOINT", configured.toUtf8());
        const QString used = identityEndpoint();
        QCOMPARE(identityEndpoint(), used);
        qunsetenv("ZARN_IDENTITY_ENDPOINT");
        QCOMPARE(used, accepted ? configured : Platform::BuildSettings::builtInIdentityEndpoint());
        QCOMPARE(log->count(Platform::LogFlag::warning, QStringLiteral("Ignoring the configured identity endpoint")),
                 accepted ? 0 : 1);
        for (const QString& line : log->messages(Platform::LogFlag::warning)) QVERIFY(!line.contains(QLatin1String("pass")));
    }

    void errorKindRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<Types::SignIn>>("signIn");
        QTest::addColumn<std::optional<Types::SignOut>>("signOut");
        QTest::newRow("authFailed") << QStringLiteral("authFailed") << std::optional(Types::SignIn::authFailed)
                                    << std::optional<Types::SignOut>();
        QTest::newRow("capitalised") << QStringLiteral("AuthFailed") << std::optional<Types::SignIn>()
                                     << std::optional<Types::SignOut>();
        QTest::newRow("last case") << QStringLiteral("missingConnectorId")
                                   << std::optional(Types::SignIn::missingConnectorId) << std::optional<Types::SignOut>();
        QTest::newRow("sign-out") << QStringLiteral("unableToRevokeToken") << std::optional<Types::SignIn>()
                                  << std::optional(Types::SignOut::unableToRevokeToken);
        QTest::newRow("empty") << QString() << std::optional<Types::SignIn>() << std::optional<Types::SignOut>();
    }

    void errorKindRawValues()
    {
        QFETCH(QString, raw);
        QTEST(Types::signInFromRaw(raw), "signIn");
        QTEST(Types::signOutFromRaw(raw), "signOut");
    }

    void signInCasesInOrder()
    {
        const QStringList expected{"unknownError",           "authFailed",
                                   "unableToConstructRedirectUri", "unableToConstructAuthUri",
                                   "unableToFetchToken",     "unexpectedSignInCallback",
                                   "unableToReachSignInUri", "unableToParseRedirectResponse",
                                   "missingDirectResponseUri", "missingConnectorId"};
        for (int i = 0; i < expected.size(); ++i) {
            const auto value = static_cast<Types::SignIn>(i);
            QCOMPARE(Types::toRaw(value), expected[i]);
            QCOMPARE(Types::signInFromRaw(expected[i]), std::optional(value));
        }
    }

    void errorsCarryKindAndCause()
    {
        const LogtoError noRefreshToken(Types::AccessToken::noRefreshTokenFound);
        QCOMPARE(noRefreshToken.type(), Types::AccessToken::noRefreshTokenFound);
        QVERIFY(!noRefreshToken.innerError());
        QCOMPARE(noRefreshToken.describe(),
                 QStringLiteral("LogtoError<AccessToken>(type: noRefreshTokenFound, innerError: nil)"));

        const LogtoError failed(Types::AccessToken::unableToFetchTokenByRefreshToken,
                                std::make_shared<Platform::SimpleError>(QStringLiteral("boom")));
        QCOMPARE(failed.innerError()->describe(), QStringLiteral("boom"));
        QCOMPARE(failed.describe(), QStringLiteral("LogtoError<AccessToken>(type: unableToFetchTokenByRefreshToken, "
                                                   "innerError: Optional(boom))"));
        // No text of its own: the generic one.
        QVERIFY(failed.localizedDescription().startsWith(QStringLiteral("The operation couldn’t be completed.")));

        const LogtoClientErrors::IdToken notAuthenticated;
        QCOMPARE(notAuthenticated.kind(), LogtoClientErrors::IdToken::Kind::notAuthenticated);
        QCOMPARE(LogtoClientErrors::IdToken::fromRaw(QStringLiteral("notAuthenticated")),
                 std::optional(LogtoClientErrors::IdToken::Kind::notAuthenticated));
        QCOMPARE(LogtoClientErrors::IdToken::fromRaw(QStringLiteral("NotAuthenticated")),
                 std::optional<LogtoClientErrors::IdToken::Kind>());
    }
};

ZARN_TEST_GUILESS_MAIN(LogtoConfigTest)
#include "tst_LogtoConfig.moc"
