// The sign-in manager against the local identity service and the session's
// Secret Service.
#include "ZarnKit/Auth/AuthManager.h"

#include "ZarnKit/API/CookieStorage.h"
#include "ZarnKit/Auth/AccountContactRemovalError.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include "Platform/NotificationCenter.h"

#include "tests/support/AuthSignInTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonDocument>
#include <QNetworkCookie>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;

// Each test builds its own manager, signs in through server_ where it needs an account, and then
// checks three things: the manager's state, the requests the service received, and the log and
// notifications. Credentials live in the session's keychain and snapshots in the settings, so they
// outlast a single manager; tests use this to imitate a second launch, and init() clears the
// sign-in state between tests.
class AuthManagerTest : public QObject {
    Q_OBJECT

    TestEnvironment environment_;
    IdentityServerFixture server_;
    std::shared_ptr<LogCapture> log_;
    // The time that managers from makeManager() see. It stands still until a test assigns a new
    // value.
    Platform::Timestamp now_;

    // Retry pauses are multiplied by pauseScale: the 2.0 s pause lasts 2 ms at the default 0.001,
    // while the log still names the unscaled length.
    std::unique_ptr<AuthManager> makeManager(double pauseScale = 0.001)
    {
        AuthManager::Options options;
        // Reads the member at each call, so assigning now_ moves the time of a manager that
        // already exists.
        options.clock = [this] { return now_; };
        options.retryPauseScale = pauseScale;
        return std::make_unique<AuthManager>(options);
    }

    // Gets tokens from the service and stores them directly in the client, without going through a
    // sign-in page.
    std::unique_ptr<AuthManager> signedIn(const QString& account, double pauseScale = 0.001)
    {
        auto manager = makeManager(pauseScale);
        const auto tokens = server_.signIn(account);
        // The function returns a value, so QVERIFY, which leaves with a plain return, cannot be
        // used here.
        if (!tokens) qFatal("sign-in failed: %s", qPrintable(server_.failure()));
        storeTokens(manager->client(), *tokens);
        // Clears what the sign-in left on the service, so request counts and recorded requests
        // begin with the test's own. The tokens just issued stay usable.
        if (!server_.reset()) qFatal("reset failed");
        return manager;
    }

    // The lines are grouped by flag, with info first, then warnings and errors. They are not in
    // the order they were logged, so tests look for single lines and do not compare the list.
    QStringList authLines() const
    {
        QStringList lines;
        for (const Platform::LogFlag flag : {Platform::LogFlag::info, Platform::LogFlag::warning,
                                             Platform::LogFlag::error})
            lines += log_->messages(flag, QStringLiteral("AuthManager"));
        return lines;
    }

    // A refresh-token grant with `refreshToken` at the service's token endpoint.
    int refreshStatus(const QString& refreshToken)
    {
        return server_
            .postForm(QStringLiteral("/oidc/token"), {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                      {QStringLiteral("refresh_token"), refreshToken},
                                                      {QStringLiteral("client_id"), server_.clientId()}})
            .status;
    }

private:
    // Declared outside the slots, so Qt Test does not run it by itself;
    // anEmailChangeThroughVerificationRecords calls it and reports its exceptions. The change
    // needs two records: one proves the current address, the other the new one.
    void emailChange()
    {
        auto manager = signedIn(QStringLiteral("alice"));
        const auto own = AccountIdentifier::email(QStringLiteral("alice@example.test"));
        const PendingAccountVerification identity = Platform::waitFor(manager->requestAccountVerificationCode(own));
        QVERIFY(identity.expiresAt);
        // The code is passed with a space on either side, as it may come from pasted text, and has
        // to be accepted. The result is the record that proves who is asking.
        const QString identityRecord = Platform::waitFor(manager->confirmAccountVerificationCode(
            own, identity.recordId, " " + server_.lastSentCode("alice@example.test") + " "));

        const auto fresh = AccountIdentifier::email(QStringLiteral("alice.new@example.test"));
        const PendingAccountVerification added = Platform::waitFor(manager->requestAccountVerificationCode(fresh));
        // Confirms the new address. The record used later is the one from the request,
        // added.recordId, so the return value is not needed.
        Platform::waitFor(manager->confirmAccountVerificationCode(fresh, added.recordId,
                                                                 server_.lastSentCode("alice.new@example.test")));
        // Takes the new address's record first and the identity record second. The spaces around
        // the address must not reach the service, as the next check shows.
        Platform::waitFor(manager->updatePrimaryEmail(" alice.new@example.test ", added.recordId,
                                                      identityRecord));
        QCOMPARE(server_.user("alice").value("primaryEmail").toString(), QStringLiteral("alice.new@example.test"));
        // The silent renewal brought the new claim.
        QCOMPARE(manager->email(), std::optional<QString>("alice.new@example.test"));

        // Text that is not an address is refused with an AuthError.
        QVERIFY_THROWS_EXCEPTION(AuthError, Platform::waitFor(manager->requestAccountVerificationCode(
                                                AccountIdentifier::email("not an address"))));
    }

private slots:
    // Starts the service once for all tests; its own failure text is shown if it does not come up.
    void initTestCase()
    {
        QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure()));
        log_ = LogCapture::install();
    }

    void init()
    {
        // Removes what an earlier test left behind, since stored credentials would make the next
        // manager start signed in.
        QVERIFY(resetSignInState(server_));
        // A fixed starting time, so that a test which moves the clock does not affect the next
        // one.
        now_ = Platform::Timestamp::fromSecondsSince1970(1'900'000'000);
        log_->clear();
    }

    // The keychain belongs to the session and outlasts the process, so the entries are removed at
    // the end.
    void cleanupTestCase() { identityClientKeychain().removeAll(); }

    void claimsAndMasking_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QVariant>("userId");
        QTest::addColumn<QVariant>("displayName");
        QTest::addColumn<QString>("masked");
        QTest::addColumn<bool>("hasContact");

        // An empty account means that no sign-in takes place. The masked name is then a plain
        // dash.
        QTest::newRow("signed out") << QString() << QVariant() << QVariant() << "-" << false;
        QTest::newRow("name, e-mail and phone") << "alice" << QVariant("alice") << QVariant("Alice") << "Alice" << true;
        // Without a name the phone number serves as display name, and it is then masked: of its 12
        // characters the first 3 and the last 2 stay, which leaves 7 stars.
        QTest::newRow("phone only") << "bob" << QVariant("bob") << QVariant("+15550100002") << "+15*******02" << true;
    }

    void claimsAndMasking()
    {
        QFETCH(QString, account);
        QFETCH(QVariant, userId);
        QFETCH(QVariant, displayName);
        QFETCH(QString, masked);
        QFETCH(bool, hasContact);
        auto manager = account.isEmpty() ? makeManager() : signedIn(account);
        // Turns nullopt into an invalid QVariant, so that "no value" can be a table entry that
        // differs from an empty string.
        const auto asVariant = [](const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); };
        QCOMPARE(asVariant(manager->userId()), userId);
        QCOMPARE(asVariant(manager->displayName()), displayName);
        QCOMPARE(manager->maskeDisplayName(), masked);
        QCOMPARE(manager->hasContact(), hasContact);
        QCOMPARE(manager->isAuthenticated(), !account.isEmpty());
    }

    void maskedContact_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("masked");
        // The first and last characters of the local part stay and the 6 between them become
        // stars. The domain is left as it is.
        QTest::newRow("eight-character local part") << "abcdefgh@example.com" << "a******h@example.com";
        // Two characters have nothing between them, so nothing is hidden.
        QTest::newRow("two-character local part") << "ab@example.com" << "ab@example.com";
        // The leading space counts as the first character of the local part, so it is the one that
        // stays and a, b and c become stars.
        QTest::newRow("white space kept") << " abcd@example.com " << " ***d@example.com ";
        // Bare digits get a plus sign; two digits stay at either end and the 7 between them are
        // hidden.
        QTest::newRow("eleven digits") << "15550100001" << "+15*******01";
        // Too short to be treated as a phone number, so it comes back unchanged.
        QTest::newRow("short number") << "+123" << "+123";
        // Neither an address nor a number, so it is shown in full.
        QTest::newRow("plain name") << "Alice Smith" << "Alice Smith";
    }

    void maskedContact()
    {
        QFETCH(QString, value);
        QFETCH(QString, masked);
        QCOMPARE(AuthManager::maskedContact(value), masked);
    }

    void snapshotRoundTripAndRestore()
    {
        {
            // This manager ends with the block, so what the second one knows can come only from
            // the settings.
            auto manager = makeManager();
            QVERIFY(!manager->lastLoginSummaryText());
            // The method is phone although the name is an e-mail address, which shows that the
            // method is stored and not worked out from the name. The half second shows that
            // fractions survive.
            const AuthManager::LastLoginSnapshot snapshot{QStringLiteral("u1"), QStringLiteral("abcdef@example.com"),
                                                          AuthManager::LoginMethod::phone,
                                                          Platform::Timestamp::fromSecondsSince2001(800'000'000.5)};
            manager->persistLoginSnapshot(snapshot);
        }
        const QByteArray stored = Velmora::PersistStore::get(ZarnUserSettingsEntry::lastLoginSnapshot).toByteArray();
        // The time is stored as seconds counted from 2001, the same figure that went in.
        QCOMPARE(QJsonDocument::fromJson(stored).object().value("recordedAt").toDouble(), 800'000'000.5);
        auto restored = makeManager();
        QCOMPARE(restored->lastLoginUserId(), std::optional<QString>("u1"));
        QCOMPARE(restored->lastLoginMethod(), std::optional(AuthManager::LoginMethod::phone));
        QCOMPARE(restored->cachedLoginSnapshot()->recordedAt, Platform::Timestamp::fromSecondsSince2001(800'000'000.5));
        // The stored name is complete and is masked only when it is shown: abcdef keeps its ends
        // and gets 4 stars.
        QCOMPARE(restored->lastLoginSummaryText(), std::optional<QString>("Last signed in as a****f@example.com via Phone."));
        QCOMPARE(restored->lastLoginDiagnosticsHint(),
                 std::optional<QString>("Last known account: a****f@example.com (id: u1) via Phone."));
    }

    void badSnapshotsAreNotRestored_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // All four keys are present, but the method is not a known one.
        QTest::newRow("unknown method") << QByteArray(R"({"userId":"u","displayName":"d","method":"fax","recordedAt":1})");
        // The display name is missing; there is no default for it, and the whole snapshot is
        // rejected.
        QTest::newRow("missing key") << QByteArray(R"({"userId":"u","method":"email","recordedAt":1})");
    }

    void badSnapshotsAreNotRestored()
    {
        QFETCH(QByteArray, stored);
        // Has to be stored before the manager is made, since the snapshot is read during
        // construction.
        Velmora::PersistStore::set(ZarnUserSettingsEntry::lastLoginSnapshot, stored);
        auto manager = makeManager();
        QVERIFY(!manager->lastLoginUserId());
        QCOMPARE(log_->count(Platform::LogFlag::error, QStringLiteral("Failed to decode last login snapshot: ")), 1);
        // The unreadable bytes stay in the settings; a failed restore does not erase or replace
        // them.
        QCOMPARE(Velmora::PersistStore::get(ZarnUserSettingsEntry::lastLoginSnapshot).toByteArray(), stored);
    }

    void aSignedInLaunchRecordsASnapshot()
    {
        // The returned manager is destroyed at once. What remains are the stored credentials, and
        // the next manager finds them as it would after a restart.
        signedIn(QStringLiteral("bob"));
        auto manager = makeManager();
        QCOMPARE(manager->lastLoginUserId(), std::optional<QString>("bob"));
        QCOMPARE(manager->cachedLoginSnapshot()->displayName, QStringLiteral("+15550100002"));
        // The method is derived from the account here: bob has a phone number and no e-mail
        // address.
        QCOMPARE(manager->lastLoginMethod(), std::optional(AuthManager::LoginMethod::phone));
    }

    void logOutRevokesAndClearsEverything()
    {
        auto manager = signedIn(QStringLiteral("alice"));
        // Copied now, because the client no longer has it after the sign-out and the check with
        // the service needs it.
        const QString refreshToken = *manager->client().refreshToken();
        // One cookie, matched by the "Cleared 1 cookies" line below.
        QVERIFY(CookieStorage::shared().setCookiesFromUrl({QNetworkCookie("zarn_interaction", "x")}, server_.baseUrl()));
        manager->cacheStepUpRecord(QStringLiteral("r"), now_.addingSeconds(300));
        manager->recordLastLogin(AuthManager::LoginMethod::email);
        // Created just before the sign-out, so that it collects only what the sign-out posts.
        PostedNames posted;

        Platform::waitFor(manager->logOut());

        QCOMPARE(posted.names, QStringList{AuthNotifications::userLoggedOut()});
        QVERIFY(posted.onMainThread);
        QVERIFY(!manager->isAuthenticated());
        QVERIFY(CookieStorage::shared().cookies().isEmpty());
        QVERIFY(!manager->cachedStepUpRecord());
        const Platform::Keychain keychain = identityClientKeychain();
        // The keychain is read directly, so tokens dropped only from the manager's memory would be
        // noticed.
        QVERIFY(!keychain.getString(LogtoCredentialStore::kIdTokenKey));
        QVERIFY(!keychain.getString(LogtoCredentialStore::kRefreshTokenKey));
        QCOMPARE(server_.requestCount("revocation"), 1);
        // The revocation took effect at the service: the old token no longer buys a new one.
        QCOMPARE(refreshStatus(refreshToken), 400);
        QVERIFY(authLines().contains("[Auth] logOut called. userId=Optional(\"alice\"), wasAuthenticated=true"));
        QVERIFY(authLines().contains("[Auth] Cleared 1 cookies, posting userLoggedOut notification"));
        // The last sign-in is still shown on the next sign-in screen.
        QCOMPARE(manager->lastLoginUserId(), std::optional<QString>("alice"));
    }

    // For each answer of the token endpoint the table says whether a token comes back, whether the
    // credentials are cleared, what is posted, and which lines must be in the log. Answers of 400
    // and 401 count as final, a 500 as passing trouble.
    void getAccessToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("needRelogin");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("cleared");
        QTest::addColumn<QStringList>("notifications");
        QTest::addColumn<QStringList>("lines");

        const QString requested = "[Auth] getAccessToken requested, needRelogin=%1, isAuthenticated=true";
        const QString oauthLine = "[Auth] Server returned OAuth error 'invalid_grant' — refresh token is invalid";
        const QString clearing =
            "[Auth] DECISION: clearing credentials and logging out (server confirmed invalid). userId=Optional(\"alice\")";
        // The order matters: listeners hear of the sign-out before they are asked to sign in
        // again.
        const QStringList relogin{AuthNotifications::userLoggedOut(), AuthNotifications::userNeedRelogin()};
        const QJsonObject invalidGrant{{"error", "invalid_grant"}};
        const QJsonObject noOAuth{{"message", "refused"}};
        const QString transient = "[Auth] Refresh failed transiently (status=Optional(500)) — keeping credentials";

        // No fault is set, so the first request succeeds.
        QTest::newRow("first attempt") << 0 << QJsonObject() << 0 << true << true << false << QStringList()
                                       << QStringList{requested.arg("true")};
        QTest::newRow("invalid_grant, relogin")
            << 400 << invalidGrant << 1 << true << false << true << relogin
            << QStringList{requested.arg("true"), oauthLine, clearing};
        // The service's refusal is the same as in the row above, but with needRelogin false the
        // caller gets only the exception: the credentials stay and nothing is posted.
        QTest::newRow("invalid_grant, no relogin")
            << 400 << invalidGrant << 1 << false << false << false << QStringList()
            << QStringList{requested.arg("false"), oauthLine,
                           "[Auth] getAccessToken failed (needRelogin=false), throwing without side-effects"};
        // The status alone is enough here; a body without an OAuth error still counts as a refused
        // credential.
        QTest::newRow("400 without OAuth error")
            << 400 << noOAuth << 1 << true << false << true << relogin
            << QStringList{"[Auth] Server returned 400 on token endpoint — treating credential as invalid", clearing};
        QTest::newRow("401 without OAuth error")
            << 401 << noOAuth << 1 << true << false << true << relogin
            << QStringList{"[Auth] Server returned 401 on token endpoint — treating credential as invalid", clearing};
        // A fourth request would succeed, since the fault lasts for three, so failing here proves
        // that there are three attempts with pauses of 2.0 s and 4.0 s between them.
        QTest::newRow("500 three times")
            << 500 << QJsonObject() << 3 << true << false << false << QStringList()
            << QStringList{transient, "[Auth] Retry 1/3 after 2.0s", "[Auth] Retry 2/3 after 4.0s",
                           "[Auth] DECISION: keeping credentials, user will be retried next time. "
                           "userId=Optional(\"alice\")"};
        // The third and last attempt gets its answer, which the log counts as two retries.
        QTest::newRow("500 twice, then a token")
            << 500 << QJsonObject() << 2 << true << true << false << QStringList()
            << QStringList{"[Auth] Retry 2/3 after 4.0s", "[Auth] getAccessToken succeeded after 2 retries"};
    }

    void getAccessToken()
    {
        QFETCH(int, status);
        QFETCH(QJsonObject, body);
        QFETCH(int, times);
        QFETCH(bool, needRelogin);
        QFETCH(bool, succeeds);
        QFETCH(bool, cleared);
        QFETCH(QStringList, notifications);
        QFETCH(QStringList, lines);
        auto manager = signedIn(QStringLiteral("alice"));
        if (times > 0) QVERIFY(server_.setFault("token", status, 0, times, body));
        // Taken after the sign-in, which may itself change the number, so that a later difference
        // comes from the call under test.
        const quint64 generation = manager->client().credentialStore().generation();
        log_->clear();
        PostedNames posted;

        std::optional<QString> token;
        try {
            // The kind of exception does not matter here. token stays empty on a failure, and the
            // checks below tell the cases apart.
            token = Platform::waitFor(manager->getAccessToken(needRelogin));
        } catch (const std::exception&) {
        }
        QCOMPARE(token.has_value(), succeeds);
        QCOMPARE(posted.names, notifications);
        QVERIFY(posted.onMainThread);
        QCOMPARE(manager->isAuthenticated(), !cleared);
        // The generation has to change exactly when the credentials are cleared; a kept credential
        // must keep its number, or calls still under way would take it for a new sign-in.
        QCOMPARE(manager->client().credentialStore().generation() != generation, cleared);
        const QStringList logged = authLines();
        for (const QString& line : lines) QVERIFY2(logged.contains(line), qPrintable(line + "\n" + logged.join('\n')));
        // Retrying makes sense only for the 500 rows; a refused credential is decided at the first
        // answer.
        if (!succeeds && status != 500) QVERIFY(!logged.join('\n').contains("Retry"));
        if (token) {
            // A JWT has three parts separated by dots. The middle one is the payload in base64url,
            // and its sub claim names the account.
            const QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(
                token->split('.').value(1).toLatin1(), QByteArray::Base64UrlEncoding)).object();
            QCOMPARE(claims.value("sub").toString(), QStringLiteral("alice"));
        }
    }

    void aNetworkFailureKeepsCredentials()
    {
        // Leaves stored credentials behind for the manager built below.
        signedIn(QStringLiteral("alice"));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        // The port was free a moment ago and nobody listens on it now, so a connection is refused
        // at once and no time limit has to run out.
        closed.close();
        AuthManager::Options options;
        options.retryPauseScale = 0.001;
        options.config = LogtoConfig(QStringLiteral("http://127.0.0.1:%1").arg(port), server_.clientId(), {},
                                     {server_.resource()});
        AuthManager manager(options);
        // The credentials are found without contacting the service, so the failure below comes
        // from the token request.
        QVERIFY(manager.isAuthenticated());
        log_->clear();
        QVERIFY_THROWS_EXCEPTION(LogtoError<LogtoClientErrorTypes::AccessToken>,
                                 Platform::waitFor(manager.getAccessToken(true)));
        QVERIFY(manager.isAuthenticated());
        // There was no answer and so no status, hence nil. Three lines match three attempts, as
        // for a 500.
        QCOMPARE(log_->count(Platform::LogFlag::warning,
                             QStringLiteral("[Auth] Refresh failed transiently (status=nil) — keeping credentials")),
                 3);
        QCOMPARE(log_->count(Platform::LogFlag::warning, QStringLiteral("[Auth] DECISION: keeping credentials")), 1);
    }

    void interruptedDuringAPause_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::addColumn<double>("pauseScale");
        // A cancellation ends a pause that would not end by itself; a sign-out
        // is seen at the check point after the pause.
        QTest::newRow("cancelled") << false << 1000.0;
        // A scale of 0.25 turns the 2.0 s pause into half a second: long enough for the sign-out
        // to finish within it, short enough to wait for.
        QTest::newRow("signed out") << true << 0.25;
    }

    void interruptedDuringAPause()
    {
        QFETCH(bool, signOut);
        QFETCH(double, pauseScale);
        auto manager = signedIn(QStringLiteral("alice"), pauseScale);
        QVERIFY(server_.setFault("token", 500, 0, -1));
        log_->clear();
        Platform::CancellationToken cancellation;
        // Started but not awaited, so that the test can act while the call is in its pause.
        auto call = manager->getAccessToken(true, cancellation);
        // The line is logged as the pause begins, so it marks the moment from which the
        // interruption falls inside it.
        QTRY_VERIFY(log_->count(Platform::LogFlag::warning, QStringLiteral("[Auth] Retry 1/3 after 2.0s")) == 1);
        if (signOut)
            Platform::waitFor(manager->logOut());
        else
            cancellation.cancel();
        bool stale = false;
        bool cancelled = false;
        try {
            // The two interruptions end differently: a sign-out makes the call's credentials
            // stale, while a cancellation gives CancelledError.
            Platform::waitFor(std::move(call));
        } catch (const LogtoCredentialError&) {
            stale = true;
        } catch (const Platform::CancelledError&) {
            cancelled = true;
        }
        QCOMPARE(stale, signOut);
        QCOMPARE(cancelled, !signOut);
        // An interrupted call decides nothing about the credentials, neither to keep nor to clear
        // them.
        QVERIFY(!authLines().join('\n').contains("DECISION"));
        // Cancelling leaves the user signed in; only the sign-out changes that.
        QCOMPARE(manager->isAuthenticated(), !signOut);
    }

    void aStaleReloginTouchesNothing()
    {
        auto manager = signedIn(QStringLiteral("alice"));
        // One below the current generation, like a call that began before the present sign-in. The
        // number only has to differ from the current one.
        const quint64 old = manager->client().credentialStore().generation() - 1;
        PostedNames posted;
        QVERIFY_THROWS_EXCEPTION(LogtoCredentialError, Platform::waitFor(manager->clearCredentialsForRelogin(old)));
        // The check comes before any effect: a late failure of old credentials must not sign out
        // the user who has signed in since.
        QVERIFY(posted.names.isEmpty());
        QVERIFY(manager->isAuthenticated());
    }

    void stepUpRecord_data()
    {
        QTest::addColumn<int>("secondsBeforeExpiry");
        QTest::addColumn<bool>("answered");
        // A record stops being offered somewhere between 16 and 14 seconds before it expires, so
        // that it does not run out while it is being used.
        QTest::newRow("16 s before") << 16 << true;
        QTest::newRow("14 s before") << 14 << false;
    }

    void stepUpRecord()
    {
        QFETCH(int, secondsBeforeExpiry);
        QFETCH(bool, answered);
        auto manager = makeManager();
        const Platform::Timestamp expiry = now_.addingSeconds(300);
        manager->cacheStepUpRecord(QStringLiteral("record"), expiry);
        // Neither a record without expiry nor an expired one replaces it.
        manager->cacheStepUpRecord(QStringLiteral("other"), std::nullopt);
        // Already expired by one second, so it must not displace the good record.
        manager->cacheStepUpRecord(QStringLiteral("other"), now_.addingSeconds(-1));
        // Moves the clock to the chosen distance: with 16 it stands at second 284 of the 300.
        now_ = expiry.addingSeconds(-secondsBeforeExpiry);
        QCOMPARE(manager->validStepUpRecordId(), answered ? std::optional<QString>("record") : std::nullopt);
        // Once it is too close to its end the record is dropped as well, not merely withheld.
        QCOMPARE(manager->cachedStepUpRecord().has_value(), answered);
    }

    void removingTheLastContactIsRefused()
    {
        auto manager = signedIn(QStringLiteral("bob"));
        // bob has a phone number and nothing else, so removing it would leave the account without
        // a contact.
        QVERIFY_THROWS_EXCEPTION(AccountContactRemovalError, Platform::waitFor(manager->deletePrimaryPhone("id")));
        const QJsonArray requests = server_.apiRequests();
        // The account was looked up and nothing more: the refusal comes before a request that
        // would change it.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().toObject().value("method").toString(), QStringLiteral("GET"));
    }

    void anEmailChangeThroughVerificationRecords()
    {
        try {
            emailChange();
        } catch (const Platform::Error& error) {
            // Turns the error into a readable failure; an exception that left the slot would not
            // show its description.
            QFAIL(qPrintable(error.describe()));
        }
    }

    void profileUpdatesPostOnTheMainThread()
    {
        {
            // With nobody signed in there is no profile to renew, and listeners are not told of
            // one.
            auto signedOut = makeManager();
            PostedNames posted;
            Platform::waitFor(signedOut->refreshProfileSilently());
            QVERIFY(posted.names.isEmpty());
        }
        auto manager = signedIn(QStringLiteral("alice"));
        PostedNames posted;
        // The service rotates the refresh token at every refresh: a menu's
        // opening refreshes only a token that has expired.
        const auto refreshes = [this] {
            // Counts the client's own log lines since init() cleared the log, which covers every
            // manager of this test.
            return log_->messages(Platform::LogFlag::info, QStringLiteral("LogtoClient"))
                .filter(QStringLiteral("[Auth] Refreshing access token")).size();
        };
        Platform::waitFor(manager->refreshProfileSilently());
        Platform::waitFor(manager->refreshProfileSilently());
        QCOMPARE(refreshes(), 0);
        {
            // Set before bob signs in, so that his access token is the short-lived one; alice
            // already has hers.
            QVERIFY(server_.setAccessTokenLifetime(1));
            auto expiring = signedIn(QStringLiteral("bob"));
            // 1100 ms is just past the lifetime of one second.
            QTest::qWait(1100);
            Platform::waitFor(expiring->refreshProfileSilently());
            Platform::waitFor(expiring->refreshProfileSilently());
            // The first of the two calls renews the expired token and the second does without
            // another renewal.
            QCOMPARE(refreshes(), 1);
        }
        // Two calls for alice and two for bob; each one posts, whether or not a token had to be
        // renewed.
        QCOMPARE(posted.names.count(AuthNotifications::userProfileUpdated()), 4);
        posted.names.clear();
        // A change of the profile renews its claims at once.
        const LogtoUserProfileResponse profile =
            Platform::waitFor(manager->updateBasicProfile(QStringLiteral("Alice B"), std::nullopt));
        QCOMPARE(profile.name, std::optional<QString>("Alice B"));
        QCOMPARE(posted.names, QStringList{AuthNotifications::userProfileUpdated()});
        QVERIFY(posted.onMainThread);
        const QJsonObject sent = server_.apiRequests().first().toObject().value("json").toObject();
        // The argument passed as nullopt sends no key at all, so the service does not take it for
        // a value to clear.
        QCOMPARE(sent, (QJsonObject{{"name", "Alice B"}}));
        // The manager's name comes from the claims, so this shows that they were renewed along
        // with the profile.
        QCOMPARE(manager->name(), std::optional<QString>("Alice B"));
    }
};

ZARN_TEST_MAIN(AuthManagerTest)
#include "tst_AuthManager.moc"
