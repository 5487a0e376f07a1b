#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"

#include "tests/support/GuardedTestMain.h"

#include <QProcess>
#include <QTimer>
#include <QtTest>

using namespace ZarnKit;
using LogtoCore::TokenResponse;
using Platform::Keychain;

namespace {

const QString kService = LogtoCredentialStore::kKeychainService;

TokenResponse response(QString access, std::optional<QString> refresh, std::optional<QString> id, qint64 expiresIn = 3600)
{
    return {.accessToken = std::move(access), .refreshToken = std::move(refresh), .idToken = std::move(id),
            .scope = QStringLiteral("openid offline_access"), .expiresIn = expiresIn};
}

}  // namespace

// Every case runs on the in-memory keychain and on the test session's Secret
// Service, under the service the client uses.
class LogtoCredentialStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QFETCH_GLOBAL(bool, secretService);
        backend_ = secretService ? Platform::makeSecretServiceKeychainBackend() : Platform::makeInMemoryKeychainBackend();
        keychain().removeAll();
    }
    void cleanup() { keychain().removeAll(); }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("secretService");
        QTest::newRow("in memory") << false;
        QTest::newRow("secret service") << true;
    }

    void signInStore()
    {
        LogtoCredentialStore store(keychain(), clock());
        store.storeSignInTokens(response("access-1", "refresh-1", "id-1"), 0);
        store.applyRefresh(response("res-1", std::nullopt, std::nullopt), "refresh-1", "https://api.test", 1);
        store.storeSignInTokens(response("access-2", "refresh-2", std::nullopt, 60), 1);

        const LogtoCredentialSnapshot snapshot = store.snapshot();
        QCOMPARE(snapshot.generation, 2u);
        QCOMPARE(snapshot.idToken, std::nullopt);  // absent in the response: cleared
        QCOMPARE(snapshot.refreshToken, std::optional(QStringLiteral("refresh-2")));
        QCOMPARE(snapshot.accessTokenMap.keys(), QStringList{"@"});
        QCOMPARE(snapshot.accessTokenMap.value("@"), (AccessToken{"access-2", "openid offline_access", now_ + 60}));
        QCOMPARE(keychain().getString("id_token"), std::nullopt);
        QCOMPARE(keychain().getString("refresh_token"), std::optional(QStringLiteral("refresh-2")));
        QCOMPARE(LogtoCredentialStore::decodeAccessTokenMap(*keychain().getString("access_token_map")),
                 snapshot.accessTokenMap);
    }

    void staleWritesChangeNothing_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("sign-in store of an older generation") << "signIn";
        QTest::newRow("refresh of an older generation") << "refreshOlderGeneration";
        QTest::newRow("refresh with a rotated refresh token") << "refreshRotated";
        QTest::newRow("refresh after the refresh token was dropped") << "refreshDropped";
        QTest::newRow("clear of an older generation") << "clearOlderGeneration";
    }

    void staleWritesChangeNothing()
    {
        QFETCH(QString, write);
        LogtoCredentialStore store(keychain(), clock());
        store.storeSignInTokens(response("access-1", "refresh-1", "id-1"), 0);
        store.storeSignInTokens(response("access-2", "refresh-2", "id-2"), 1);
        if (write == "refreshDropped") {
            // A sign-in without a refresh token in this generation.
            store.storeSignInTokens(response("access-3", std::nullopt, "id-3"), 2);
        }
        const LogtoCredentialSnapshot before = store.snapshot();
        const auto itemsBefore = items();

        const auto attempt = [&] {
            if (write == "signIn") store.storeSignInTokens(response("old", "old", "old"), 1);
            if (write == "refreshOlderGeneration") store.applyRefresh(response("old", "new", "new"), "refresh-2", "@", 1);
            if (write == "refreshRotated") store.applyRefresh(response("old", "new", "new"), "refresh-1", "@", 2);
            if (write == "refreshDropped") store.applyRefresh(response("old", "new", "new"), "refresh-2", "@", 3);
            if (write == "clearOlderGeneration") store.clear(1);
        };
        QVERIFY_THROWS_EXCEPTION(LogtoCredentialError, attempt());
        QCOMPARE(store.snapshot(), before);
        QCOMPARE(items(), itemsBefore);
        QVERIFY(!store.isCurrentRefresh(1, "refresh-2"));
    }

    void refreshKeepsOrRotatesTokens_data()
    {
        QTest::addColumn<std::optional<QString>>("newRefreshToken");
        QTest::addColumn<std::optional<QString>>("newIdToken");
        QTest::newRow("nothing rotated") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("refresh token rotated") << std::optional<QString>("refresh-2") << std::optional<QString>();
        QTest::newRow("both rotated") << std::optional<QString>("refresh-2") << std::optional<QString>("id-2");
    }

    void refreshKeepsOrRotatesTokens()
    {
        QFETCH(std::optional<QString>, newRefreshToken);
        QFETCH(std::optional<QString>, newIdToken);
        LogtoCredentialStore store(keychain(), clock());
        store.storeSignInTokens(response("access-1", "refresh-1", "id-1"), 0);
        const AccessToken stored =
            store.applyRefresh(response("api-1", newRefreshToken, newIdToken, 0), "refresh-1", "https://api.test", 1).token;

        const LogtoCredentialSnapshot snapshot = store.snapshot();
        QCOMPARE(snapshot.generation, 1u);
        QCOMPARE(snapshot.refreshToken, newRefreshToken.value_or("refresh-1"));
        QCOMPARE(snapshot.idToken, newIdToken.value_or("id-1"));
        QCOMPARE(snapshot.accessTokenMap.keys(), (QStringList{"@", "https://api.test"}));
        QCOMPARE(stored, (AccessToken{"api-1", "openid offline_access", now_}));
        QCOMPARE(snapshot.accessTokenMap.value("https://api.test"), stored);
        QCOMPARE(keychain().getString("refresh_token"), snapshot.refreshToken);
        QCOMPARE(keychain().getString("id_token"), snapshot.idToken);
        QVERIFY(store.isCurrentRefresh(1, *snapshot.refreshToken));
    }

    void clearEmptiesAndReturnsTheRefreshToken()
    {
        LogtoCredentialStore store(keychain(), clock());
        QCOMPARE(store.clear().refreshToken, std::nullopt);
        QCOMPARE(store.generation(), 1u);
        QCOMPARE(keychain().getString("access_token_map"), std::optional(QStringLiteral("e30=")));

        store.storeSignInTokens(response("access-1", "refresh-1", "id-1"), 1);
        QCOMPARE(store.clear(2).refreshToken, std::optional(QStringLiteral("refresh-1")));
        QCOMPARE(store.snapshot(), (LogtoCredentialSnapshot{.generation = 3}));
        QCOMPARE(keychain().getString("id_token"), std::nullopt);
        QCOMPARE(keychain().getString("refresh_token"), std::nullopt);
        QCOMPARE(keychain().getString("access_token_map"), std::optional(QStringLiteral("e30=")));
    }

    void loadsWhatTheKeychainHolds_data()
    {
        QTest::addColumn<std::optional<QString>>("mapItem");
        QTest::addColumn<bool>("mapLoads");
        // {"@":{"expiresAt":1700000000.5,"scope":"openid offline_access","token":"tok"},
        //  "https://api.test":{"expiresAt":42,"scope":"","token":"b"}}
        const QString valid = QStringLiteral(
            "eyJAIjp7ImV4cGlyZXNBdCI6MTcwMDAwMDAwMC41LCJzY29wZSI6Im9wZW5pZCBvZmZsaW5lX2FjY2VzcyIsInRva2VuIjoidG9rIn0sIm"
            "h0dHBzOi8vYXBpLnRlc3QiOnsiZXhwaXJlc0F0Ijo0Miwic2NvcGUiOiIiLCJ0b2tlbiI6ImIifX0=");
        QTest::newRow("valid") << std::optional(valid) << true;
        QTest::newRow("missing") << std::optional<QString>() << false;
        QTest::newRow("not base64") << std::optional<QString>("not base64!") << false;
        QTest::newRow("padding missing") << std::optional(valid.chopped(1)) << false;
        QTest::newRow("line break inside") << std::optional(valid.left(20) + "\n" + valid.mid(20)) << false;
        // {"@":{"scope":"s","token":"t"}}
        QTest::newRow("entry without expiry") << std::optional<QString>("eyJAIjp7InNjb3BlIjoicyIsInRva2VuIjoidCJ9fQ==")
                                              << false;
        // {"@":{"expiresAt":"1","scope":"s","token":"t"}}
        QTest::newRow("expiry as text")
            << std::optional<QString>("eyJAIjp7ImV4cGlyZXNBdCI6IjEiLCJzY29wZSI6InMiLCJ0b2tlbiI6InQifX0=") << false;
        QTest::newRow("a list") << std::optional<QString>("W10=") << false;
    }

    void loadsWhatTheKeychainHolds()
    {
        QFETCH(std::optional<QString>, mapItem);
        QFETCH(bool, mapLoads);
        keychain().setString("id_token", "stored-id");
        keychain().setString("refresh_token", "stored-refresh");
        if (mapItem) keychain().setString("access_token_map", *mapItem);

        const LogtoCredentialStore store(keychain());
        const LogtoCredentialSnapshot snapshot = store.snapshot();
        QCOMPARE(snapshot.generation, 0u);
        QCOMPARE(snapshot.idToken, std::optional(QStringLiteral("stored-id")));
        QCOMPARE(snapshot.refreshToken, std::optional(QStringLiteral("stored-refresh")));
        if (!mapLoads) {
            QVERIFY(snapshot.accessTokenMap.isEmpty());
            return;
        }
        QCOMPARE(snapshot.accessTokenMap.value("@"), (AccessToken{"tok", "openid offline_access", 1700000000.5}));
        QCOMPARE(snapshot.accessTokenMap.value("https://api.test"), (AccessToken{"b", "", 42}));
        // The text this store writes for the same map is the same.
        QCOMPARE(LogtoCredentialStore::encodeAccessTokenMap(snapshot.accessTokenMap), *mapItem);
    }

    void withoutPersistenceTheKeychainIsNotTouched()
    {
        keychain().setString("refresh_token", "someone-else's");
        LogtoCredentialStore store(std::nullopt, clock());
        QCOMPARE(store.snapshot(), LogtoCredentialSnapshot{});
        store.storeSignInTokens(response("access-1", "refresh-1", "id-1"), 0);
        store.applyRefresh(response("access-2", "refresh-2", std::nullopt), "refresh-1", "@", 1);
        QCOMPARE(store.snapshot().refreshToken, std::optional(QStringLiteral("refresh-2")));
        QCOMPARE(store.clear().refreshToken, std::optional(QStringLiteral("refresh-2")));
        QCOMPARE(items(), (QMap<QString, std::optional<QString>>{{"access_token_map", std::nullopt},
                                                                   {"id_token", std::nullopt},
                                                                   {"refresh_token", "someone-else's"}}));
    }

    // The store writes the keychain while it holds its lock; an event handled
    // inside a write could call back into the store on the same thread.
    void keychainWritesRunNoEventLoop()
    {
        LogtoCredentialStore store(keychain(), clock());
        bool ranInside = false;
        bool writing = false;
        QTimer::singleShot(0, this, [&] { ranInside = writing; });
        QMetaObject::invokeMethod(this, [&] { ranInside = ranInside || writing; }, Qt::QueuedConnection);
        writing = true;
        store.storeSignInTokens(response("access-1", "refresh-1", "id-1"), 0);
        store.clear();
        writing = false;
        QCoreApplication::processEvents();
        QTest::qWait(0);
        QVERIFY(!ranInside);
    }

private:
    Keychain keychain() const { return Keychain(kService, QString(), backend_); }
    LogtoCredentialStore::Clock clock() const
    {
        return [this] { return now_; };
    }
    QMap<QString, std::optional<QString>> items() const
    {
        QMap<QString, std::optional<QString>> result;
        for (const QString key : {"id_token", "refresh_token", "access_token_map"}) result.insert(key, keychain().getString(key));
        return result;
    }

    std::shared_ptr<Platform::KeychainBackend> backend_;
    double now_ = 1'700'000'000.25;
};

ZARN_TEST_GUILESS_MAIN(LogtoCredentialStoreTest)
#include "tst_LogtoCredentialStore.moc"
