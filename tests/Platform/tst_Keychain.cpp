/*
 * Stores, overwrites, reads and removes keychain items under a test service name, through an
 * in-memory backend and the real Secret Service. Items in the real service outlast the process, so
 * each test clears its service when it is done. For two of the tests the secret-tool program reads
 * the item from outside, which shows that it arrived and under which attributes it is found.
 */
#include "Platform/Keychain.h"

#include "tests/support/GuardedTestMain.h"

#include <QProcess>
#include <QtTest>

using Platform::Keychain;
using Platform::KeychainBackend;

// Runs against both backends: the in-memory one and the real Secret Service of
// the test session.
class KeychainTest : public QObject {
    Q_OBJECT

private slots:
    void itemsRoundTrip_data()
    {
        QTest::addColumn<bool>("secretService");
        QTest::newRow("in memory") << false;
        QTest::newRow("secret service") << true;
    }

    void itemsRoundTrip()
    {
        QFETCH(bool, secretService);
        const Keychain keychain(service_, QStringLiteral("TEAM.me.pelvox.Zarn"), backend(secretService));
        // Clears what an interrupted earlier run may have left in the Secret Service under the
        // same fixed name.
        keychain.removeAll();

        QVERIFY(!keychain.getString(QStringLiteral("missing")));
        keychain.setString(QStringLiteral("text"), QStringLiteral("héllo"));
        // The second write to the same key must replace the first.
        keychain.setString(QStringLiteral("text"), QStringLiteral("héllo again"));
        QCOMPARE(keychain.getString(QStringLiteral("text")), std::optional(QStringLiteral("héllo again")));

        // The length is given because the first byte is zero; taken as a C string, the array would
        // be empty.
        const QByteArray binary("\x00\x01\xfe\xff", 4);
        keychain.setData(QStringLiteral("bytes"), binary);
        QCOMPARE(keychain.getData(QStringLiteral("bytes")), std::optional(binary));

        keychain.remove(QStringLiteral("text"));
        QVERIFY(!keychain.getString(QStringLiteral("text")));
        // Removing a key that was never set must pass quietly.
        keychain.remove(QStringLiteral("never-there"));

        // This name begins with the first service's name, so a removeAll that matched by prefix
        // would delete "kept" as well.
        const Keychain otherService(service_ + QStringLiteral(".other"), QString(), backend(secretService));
        otherService.setString(QStringLiteral("kept"), QStringLiteral("v"));
        keychain.removeAll();
        QVERIFY(!keychain.getData(QStringLiteral("bytes")));
        QCOMPARE(otherService.getString(QStringLiteral("kept")), std::optional(QStringLiteral("v")));
        otherService.removeAll();
    }

    // A write nobody waits for is read back at once by this process and is in
    // the Secret Service once the backend has gone.
    void aBackgroundWriteIsReadAtOnceAndReachesTheKeychain()
    {
        {
            const Keychain keychain(service_, QString(), Platform::makeSecretServiceKeychainBackend());
            keychain.setStringInBackground(QStringLiteral("lastVersion"), QStringLiteral("2.0"));
            QCOMPARE(keychain.getString(QStringLiteral("lastVersion")), std::optional(QStringLiteral("2.0")));
        }
        // A separate process does the lookup, so a value still waiting in this one could not
        // satisfy it.
        QCOMPARE(secretToolLookup(QStringLiteral("lastVersion")), QByteArray("2.0"));
        Keychain(service_, QString(), Platform::makeSecretServiceKeychainBackend()).removeAll();
    }

    void secretToolFindsItemsByServiceAndKey()
    {
        const Keychain keychain(service_, QString(), Platform::makeSecretServiceKeychainBackend());
        keychain.setString(QStringLiteral("$env_uuid"), QStringLiteral("ABC-123"));
        QCOMPARE(secretToolLookup(QStringLiteral("$env_uuid")), QByteArray("ABC-123"));
        keychain.removeAll();
    }

private:
    // The item of this test's service found by secret-tool; empty when none.
    QByteArray secretToolLookup(const QString& key) const
    {
        QProcess lookup;
        // The arguments go to the program as a list without a shell, so the "$" in a key is not
        // expanded.
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("service"), service_, QStringLiteral("key"), key});
        // Also false when secret-tool cannot be started, so the caller's comparison fails on an
        // empty result.
        if (!lookup.waitForFinished(10000)) return {};
        return lookup.readAllStandardOutput().trimmed();
    }

    std::shared_ptr<KeychainBackend> backend(bool secretService)
    {
        return secretService ? Platform::makeSecretServiceKeychainBackend() : Platform::makeInMemoryKeychainBackend();
    }

    const QString service_ = QStringLiteral("zarn.test.keychain");
};

ZARN_TEST_GUILESS_MAIN(KeychainTest)
#include "tst_Keychain.moc"
