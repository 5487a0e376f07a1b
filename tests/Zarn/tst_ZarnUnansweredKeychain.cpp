// The real program with a Secret Service that takes every call and never
// answers (a keyring waiting for a prompt nobody sees): its tray icon still
// shows, its event loop runs, SIGTERM ends it with status 0, and its device
// identifier stays the same from one launch to the next.
#include "tests/support/GuardedTestMain.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/SessionWindows.h"
#include "tests/support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kTimeoutMs = 60000;

// Owns the Secret Service's name and swallows every message without a reply.
class SilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

// The device identifier kept in the settings suite of `environment`.
QString storedDeviceIdentifier(const ZarnTest::TestEnvironment& environment)
{
    const QJsonObject suite =
        QJsonDocument::fromJson(ZarnTest::readTextFile(environment.configHome() + QStringLiteral(
                                                           "/zarn/group.com.tavelorn.zarn.json"))
                                    .toUtf8())
            .object();
    return suite.value(QStringLiteral("values"))
        .toObject()
        .value(QStringLiteral("$env_uuid"))
        .toObject()
        .value(QStringLiteral("string"))
        .toString();
}

}  // namespace

class ZarnUnansweredKeychainTest : public QObject {
    Q_OBJECT

private slots:
    void theIconShowsAndSigtermEndsTheProgram()
    {
        ZarnTest::PrivateBus bus;
        QVERIFY2(bus.isRunning(), qPrintable(bus.failure()));
        QDBusConnection connection = bus.connection();
        SilentSecretService service;
        QVERIFY(connection.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));
        QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.secrets")));

        ZarnTest::TestEnvironment environment;
        QProcessEnvironment variables = environment.processEnvironment();
        variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        QStringList identifiers;
        for (int launch = 1; launch <= 2; ++launch) {
            QProcess zarn;
            zarn.setProcessEnvironment(variables);
            zarn.start(QStringLiteral(ZARN_EXECUTABLE));
            QVERIFY(zarn.waitForStarted());
            const auto log = [&] {
                std::fputs(qPrintable(QStringLiteral("zarn's log:\n") + environment.zarnLog()), stderr);
                return QByteArrayLiteral("zarn's log is above");
            };

            QTRY_VERIFY2_WITH_TIMEOUT(ZarnTest::embeddedIcon(zarn.processId()).has_value(), log(), kTimeoutMs);
            // "Started" is written from the event loop.
            QTRY_VERIFY2_WITH_TIMEOUT(environment.zarnLog().contains(QStringLiteral("]: Started\n")), log(), kTimeoutMs);
            QVERIFY2(service.calls > 0, "zarn never asked the keychain");
            // Kept in the settings once the keychain has not answered in time.
            QTRY_VERIFY2_WITH_TIMEOUT(!storedDeviceIdentifier(environment).isEmpty(), log(), kTimeoutMs);
            identifiers << storedDeviceIdentifier(environment);
            // Once per launch, whenever the first call's time-out comes (it may
            // come after "Started"); the calls still wait in the background.
            QTRY_COMPARE_WITH_TIMEOUT(environment.zarnLog().count(QStringLiteral("The keychain does not answer")),
                                      launch, kTimeoutMs);

            ::kill(static_cast<pid_t>(zarn.processId()), SIGTERM);
            QVERIFY2(zarn.waitForFinished(kTimeoutMs), log());
            QCOMPARE(zarn.exitStatus(), QProcess::NormalExit);
            QCOMPARE(zarn.exitCode(), 0);
            QVERIFY2(environment.zarnLog().contains(QStringLiteral("]: Quitting on signal %1\n").arg(SIGTERM)), log());
            QCOMPARE(environment.zarnLog().count(QStringLiteral("The keychain does not answer")), launch);
        }
        QCOMPARE(identifiers.back(), identifiers.front());
    }
};

ZARN_TEST_GUILESS_MAIN(ZarnUnansweredKeychainTest)
#include "tst_ZarnUnansweredKeychain.moc"
