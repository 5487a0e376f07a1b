// The credential store across processes: what a launch leaves in the session's
// Secret Service, and what it leaves behind where there is none.
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/ProbeRun.h"
#include "tests/support/TestEnvironment.h"

#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;

class LogtoCredentialProcessesTest : public QObject {
    Q_OBJECT

private slots:
    void init() { keychain().removeAll(); }
    void cleanup() { keychain().removeAll(); }

    void tokensSurviveANewProcess()
    {
        TestEnvironment environment;
        const ProbeRun stored = probe({"store", "access-A1", "refresh-R1", "id-I1"}, environment.processEnvironment());
        QCOMPARE(stored.exitCode, 0);
        QCOMPARE(stored.report.value("generation").toInt(), 1);

        const ProbeRun shown = probe({"show"}, environment.processEnvironment());
        QCOMPARE(shown.exitCode, 0);
        QCOMPARE(shown.report.value("generation").toInt(), 0);
        QCOMPARE(shown.report.value("idToken").toString(), QStringLiteral("id-I1"));
        QCOMPARE(shown.report.value("refreshToken").toString(), QStringLiteral("refresh-R1"));
        QCOMPARE(shown.report.value("accessTokens").toObject(), (QJsonObject{{"@", "access-A1"}}));

        // This process reads the same items.
        const LogtoCredentialStore here(keychain());
        QCOMPARE(here.snapshot().refreshToken, std::optional(QStringLiteral("refresh-R1")));
        // The Secret Service holds them; no file of the launch does.
        QCOMPARE(filesContaining(environment.root(), {"access-A1", "refresh-R1", "id-I1"}), QStringList());
    }

    void withoutASecretServiceTokensStayInMemory()
    {
        TestEnvironment environment;
        PrivateBus bus;  // a session bus where no Secret Service runs
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        QProcessEnvironment session = environment.processEnvironment();
        session.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());

        const ProbeRun stored = probe({"store", "access-A2", "refresh-R2", "id-I2"}, session);
        QCOMPARE(stored.exitCode, 0);
        QCOMPARE(stored.report.value("refreshToken").toString(), QStringLiteral("refresh-R2"));
        QCOMPARE(stored.report.value("accessTokens").toObject(), (QJsonObject{{"@", "access-A2"}}));

        const ProbeRun shown = probe({"show"}, session);
        QCOMPARE(shown.report.value("refreshToken"), QJsonValue());
        QVERIFY(shown.report.value("accessTokens").toObject().isEmpty());

        // The launch wrote its files (the log at least), none with a token.
        QVERIFY(fileCount(environment.root()) > 0);
        QCOMPARE(filesContaining(environment.root(), {"access-A2", "refresh-R2", "id-I2"}), QStringList());
        QCOMPARE(keychain().getString(LogtoCredentialStore::kRefreshTokenKey), std::nullopt);
    }

private:
    static Platform::Keychain keychain()
    {
        return Platform::Keychain(LogtoCredentialStore::kKeychainService, QString(),
                                  Platform::makeSecretServiceKeychainBackend());
    }
    static ProbeRun probe(const QStringList& arguments, const QProcessEnvironment& environment)
    {
        return runProbe(QStringLiteral(ZARN_CREDENTIAL_PROBE), arguments, environment);
    }
};

ZARN_TEST_GUILESS_MAIN(LogtoCredentialProcessesTest)
#include "tst_LogtoCredentialProcesses.moc"
