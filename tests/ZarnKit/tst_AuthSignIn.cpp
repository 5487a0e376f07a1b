// The one-time-code sign-in of the sign-in manager against the local identity
// service, with the tokens in the session's Secret Service.
#include "ZarnKit/Auth/AuthManager.h"

#include "ZarnKit/API/CookieStorage.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/AuthNotifications.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"
#include "ZarnKit/Auth/NewWeChatRegistrationSession.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include "tests/support/AuthSignInTesting.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityClientTesting.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogtoAPITesting.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;
using Kind = AuthFirstStep::Kind;

namespace {

// The case name of what `task` fails with ("ok" when it does not).
template <typename T>
QString outcomeOf(QCoro::Task<T>&& task)
{
    // The first handler that matches wins, so Platform::Error comes last: placed earlier it would
    // take anything derived from it and the case name would be lost. An exception of a type not
    // listed here leaves the function and fails the test that called it.
    try {
        Platform::waitFor(std::move(task));
        return QStringLiteral("ok");
    } catch (const NewWeChatRegistrationError& error) {
        return QStringLiteral("NewWeChatRegistrationError.") + error.describe();
    } catch (const AuthError& error) {
        return QStringLiteral("AuthError.") + error.describe();
    } catch (const LogtoCredentialError& error) {
        return QStringLiteral("LogtoCredentialError.") + error.describe();
    } catch (const LogtoError<LogtoClientErrorTypes::SignIn>& error) {
        return QStringLiteral("SignIn.") + LogtoClientErrorTypes::caseName(error.type());
    } catch (const LogtoAPIError& error) {
        // Both the response and its code are optional. A 500 with the code "internal" becomes
        // "LogtoAPIError.serverError internal", while an error without a code becomes just
        // "LogtoAPIError.verificationFailed", with no trailing blank.
        const QString code = error.response() ? error.response()->code.value_or(QString()) : QString();
        return QStringLiteral("LogtoAPIError.") + LogtoAPIError::caseName(error.kind()) +
               (code.isEmpty() ? QString() : QLatin1Char(' ') + code);
    } catch (const HTTPError& error) {
        return QStringLiteral("HTTPError.") + error.describe();
    } catch (const Platform::CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const Platform::Error& error) {
        return QStringLiteral("other: ") + error.describe();
    }
}

// Reduces each request to "METHOD path" and keeps the order, so a test can compare a whole
// exchange with one list, and an extra, missing or reordered request shows up.
QStringList requestLines(const QJsonArray& requests)
{
    QStringList lines;
    for (const QJsonValue& request : requests)
        lines << request[QLatin1String("method")].toString() + QLatin1Char(' ') +
                     request[QLatin1String("path")].toString();
    return lines;
}

// The body of the latest request to `path`. A path that was not requested gives an empty object,
// so a comparison with the expected body fails instead of reading out of range.
QJsonObject lastBodyOf(const QJsonArray& requests, const QString& path)
{
    // The index is signed: for an empty array it starts at -1 and the loop is skipped.
    for (qsizetype i = requests.size() - 1; i >= 0; --i)
        if (requests.at(i)[QLatin1String("path")].toString() == path)
            return requests.at(i)[QLatin1String("json")].toObject();
    return {};
}

}  // namespace

// Runs the sign-in manager through its two steps, its redirect handling and its social callback,
// and checks what the service received, what was stored, posted and logged. The service, the log
// capture and the keychain are shared by the tests, so init() resets the sign-in state and clears
// the log before each test row, while each test makes its own manager. Most tests get a manager
// with a sent code from awaitingCode(), and create their PostedNames after it so that the sign-out
// of the first step is not counted. Overlap and cancellation are tested by delaying one endpoint
// of the service, waiting until the step hangs there, and then interfering.
class AuthSignInTest : public QObject {
    Q_OBJECT

    TestEnvironment environment_;
    // Declared after environment_, so it is constructed after it and destroyed before it.
    IdentityServerFixture server_;
    // Null until initTestCase() has started the service.
    std::shared_ptr<LogCapture> log_;

    std::unique_ptr<AuthManager> makeManager() { return std::make_unique<AuthManager>(AuthManager::Options{}); }

    // A manager whose first step for `identifier` has sent a code.
    std::unique_ptr<AuthManager> awaitingCode(Kind kind, const QString& identifier)
    {
        // Waits for the whole first step, so the returned manager already holds the login id, the
        // session and the verification id. A failure ends the program with qFatal(), because
        // QVERIFY and QCOMPARE leave by a plain return, which a function with a result cannot use.
        auto manager = makeManager();
        const AuthFirstStepResult result = Platform::waitFor(manager->proceedFirstStep({kind, identifier}));
        if (result.kind != AuthFirstStepResult::Kind::awaitingVerificationCode) qFatal("no code was sent");
        return manager;
    }

    // True when each field of a running attempt is empty and each progress flag is down. It does
    // not look at the signed-in state, so it holds after a completed sign-in as well as after a
    // cancelled one.
    static bool hasNoAttempt(const AuthManager& manager)
    {
        return !manager.activeLoginId && !manager.session && !manager.verificationId && !manager.pendingLoginMethod &&
               !manager.socialConnectorId && !manager.loginPreparationInProgress &&
               !manager.loginConfirmationInProgress && !manager.tokenExchangeInProgress;
    }

    // Nothing of a sign-in reached the store, the keychain or the snapshot.
    static bool storedNothing(const AuthManager& manager)
    {
        // Three separate places are checked, since a sign-in could be stopped after writing only
        // one of them. The refresh token is not among them; the tests that serve one check it
        // themselves.
        return !manager.isAuthenticated() && !identityClientKeychain().getString(LogtoCredentialStore::kIdTokenKey) &&
               !Velmora::PersistStore::get(ZarnUserSettingsEntry::lastLoginSnapshot).isValid();
    }

    // The info and error lines of the two sign-in sources. They are grouped by source and level,
    // not by time, so the result suits a search for text but not a check of order.
    QStringList authLines() const
    {
        QStringList lines;
        for (const QString& file : {QStringLiteral("AuthManager+SignIn"), QStringLiteral("LogtoClient")})
            for (const Platform::LogFlag flag : {Platform::LogFlag::info, Platform::LogFlag::error})
                lines += log_->messages(flag, file);
        return lines;
    }

    // Adds both levels, so a test need not know whether a line was logged as information or as an
    // error.
    bool logged(const QString& line) const
    {
        return log_->count(Platform::LogFlag::info, line) + log_->count(Platform::LogFlag::error, line) > 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(startIdentityClientTests(server_), qPrintable(server_.failure()));
        // Installed only once the service runs. If the check above fails, Qt Test skips the test
        // functions, so none of them meets the null pointer.
        log_ = LogCapture::install();
    }

    // Qt Test calls this before each data row, not just once for each function, so the rows of one
    // test do not see each other's users, requests or tokens.
    void init()
    {
        QVERIFY(resetSignInState(server_));
        // Cleared after the reset, so that lines logged by the reset itself are not counted by the
        // test.
        log_->clear();
    }

    // The Secret Service outlives the process, so the tokens of the last test have to be removed
    // explicitly.
    void cleanupTestCase() { identityClientKeychain().removeAll(); }

    void aCompleteSignIn_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("userId");  // empty: a new user
        QTest::addColumn<QString>("claim");   // the e-mail or phone claim of the new ID token

        QTest::newRow("e-mail of an existing user")
            << Kind::email << " alice@example.test \n" << "alice" << "alice@example.test";
        QTest::newRow("phone of an existing user") << Kind::phone << "\t+15550100002 " << "bob" << "+15550100002";
        QTest::newRow("new phone number") << Kind::phone << "+15550100077" << QString() << "+15550100077";
        QTest::newRow("new e-mail address") << Kind::email << "dana@example.test" << QString() << "dana@example.test";
    }

    // Goes through both steps for an existing or a new user, then checks in turn the requests, the
    // identity, the stored tokens, the notifications and the log.
    void aCompleteSignIn()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, typed);
        QFETCH(QString, userId);
        QFETCH(QString, claim);
        const QString identifier = typed.trimmed();
        const QString type = kind == Kind::email ? "email" : "phone";
        auto manager = makeManager();
        // Created before the first step, unlike in most tests, because the sign-out at the start
        // of that step is part of what is checked below.
        PostedNames posted;

        const AuthFirstStepResult first = Platform::waitFor(manager->proceedFirstStep({kind, typed}));
        QCOMPARE(first, AuthFirstStepResult::awaitingVerificationCode());
        const auto method = kind == Kind::email ? AuthManager::LoginMethod::email : AuthManager::LoginMethod::phone;
        QCOMPARE(manager->pendingLoginMethod, std::optional(method));
        // A flag left up here would make the second step be refused as an operation in progress.
        QVERIFY(!manager->loginPreparationInProgress);
        // The service sent a code to the trimmed identifier, "+" kept.
        const QJsonObject sent = server_.sentCodes().last().toObject();
        QCOMPARE(sent["channel"].toString(), QStringLiteral("experience"));
        QCOMPARE(sent["identifier"].toObject(), (QJsonObject{{"type", type}, {"value", identifier}}));
        // The manager keeps the id of the service's verification record between the steps; the
        // second step sends it with the identification.
        QCOMPARE(manager->verificationId, std::optional(sent["verificationId"].toString()));
        QVERIFY(manager->session);
        QCOMPARE(manager->session->redirectUri(), server_.redirectUri());

        // The identifier is passed as typed and the code with a blank and a line end around it, so
        // this step has to trim its input as well.
        Platform::waitFor(manager->proceedSecondStep({kind, typed, " " + sent["code"].toString() + "\n"}));

        const QJsonArray requests = server_.apiRequests();
        // An existing user takes five requests. A new user takes seven: after the first
        // identification the interaction is switched to Register and the identification is sent
        // again before the submit.
        const QStringList expected = QStringList{"PUT /api/experience", "POST /api/experience/verification/verification-code",
                                                 "POST /api/experience/verification/verification-code/verify",
                                                 "POST /api/experience/identification"} +
                                     (userId.isEmpty() ? QStringList{"PUT /api/experience/interaction-event",
                                                                     "POST /api/experience/identification"}
                                                       : QStringList{}) +
                                     QStringList{"POST /api/experience/submit"};
        QCOMPARE(requestLines(requests), expected);
        // The body holds the bare code, without the blank and the line end added above.
        QCOMPARE(lastBodyOf(requests, "/api/experience/verification/verification-code/verify")["code"].toString(),
                 sent["code"].toString());
        // For a new user this is the second identification, the one after the switch to Register.
        // It must still carry the same verification id.
        QCOMPARE(lastBodyOf(requests, "/api/experience/identification"),
                 (QJsonObject{{"verificationId", sent["verificationId"]}, {"linkSocialIdentity", true}}));
        if (userId.isEmpty())
            QCOMPARE(lastBodyOf(requests, "/api/experience/interaction-event"),
                     (QJsonObject{{"interactionEvent", "Register"}}));

        // Signed in as the service's user, from the new ID token.
        QVERIFY(manager->isAuthenticated());
        // A missing id becomes an empty string here, and the lookup of the user below then has to
        // come back empty and fail the test.
        const QString signedInId = manager->userId().value_or(QString());
        // The service chooses the id of a new user, so there is none to compare with; that the
        // service knows the id is checked instead.
        if (!userId.isEmpty()) QCOMPARE(signedInId, userId);
        const QJsonObject user = server_.user(signedInId);
        QVERIFY(!user.isEmpty());
        QCOMPARE(kind == Kind::email ? manager->email() : manager->phoneNumber(), std::optional(claim));
        // The service keeps phone numbers without the plus sign, while the claim has it:
        // "+15550100077" is stored as "15550100077".
        QCOMPARE(user[kind == Kind::email ? "primaryEmail" : "primaryPhone"].toString(),
                 kind == Kind::email ? claim : claim.mid(1));
        // The tokens are in the Secret Service, the snapshot is written, the attempt closed.
        QCOMPARE(identityClientKeychain().getString(LogtoCredentialStore::kIdTokenKey), manager->client().idToken());
        QVERIFY(identityClientKeychain().getString(LogtoCredentialStore::kRefreshTokenKey));
        // The last login outlives the attempt: the method is still readable here although
        // pendingLoginMethod has been cleared.
        QCOMPARE(manager->lastLoginUserId(), std::optional(signedInId));
        QCOMPARE(manager->lastLoginMethod(), std::optional(method));
        QVERIFY(Velmora::PersistStore::get(ZarnUserSettingsEntry::lastLoginSnapshot).isValid());
        QVERIFY(hasNoAttempt(*manager));
        // The whole list is compared: one sign-out from the first step, one sign-in from the
        // second, in this order and with nothing posted twice.
        QCOMPARE(posted.names, (QStringList{AuthNotifications::userLoggedOut(), AuthNotifications::userLoggedIn()}));
        QVERIFY(posted.onMainThread);
        // The line says which tokens are there, not what they are.
        QVERIFY(logged("[Auth] Initial token persisted: expiresIn=3600s, hasRefreshToken=true, hasIdToken=true"));
        // An id that is present is logged as Optional("..."); a missing one is logged as nil,
        // which secondStepWithoutAnAttempt() checks.
        QVERIFY(logged("Proceeding second step, verification id: Optional(\"" + sent["verificationId"].toString() +
                       "\")"));
        QVERIFY(logged("Finished verifying code"));
        QVERIFY2(!authLines().join('\n').contains(sent["code"].toString()), "the code stays out of the log");
    }

    void firstStepRefusesInvalidInput_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("outcome");
        // Each row breaks one rule: an e-mail domain needs a dot, and a phone number needs a plus
        // sign, at most 15 digits and a first digit other than 0, as in E.164. "+1555010000212345"
        // has 16 digits.
        QTest::newRow("no dot in the domain") << Kind::email << "alice@example" << "AuthError.invalidEmail";
        QTest::newRow("phone without +") << Kind::phone << "15550100002" << "AuthError.invalidPhoneNumber";
        QTest::newRow("16 digits") << Kind::phone << "+1555010000212345" << "AuthError.invalidPhoneNumber";
        QTest::newRow("leading 0") << Kind::phone << "+05550100002" << "AuthError.invalidPhoneNumber";
    }

    // The input is checked late in the first step, so a refusal has to undo an attempt that has
    // already been started with the service. The checks below pin down how far the step got.
    void firstStepRefusesInvalidInput()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, typed);
        QFETCH(QString, outcome);
        auto manager = makeManager();
        PostedNames posted;
        QCOMPARE(outcomeOf(manager->proceedFirstStep({kind, typed})), outcome);
        // Refused after the sign-out, the new session and the new interaction;
        // no code was sent and the attempt is gone.
        QCOMPARE(posted.names, QStringList{AuthNotifications::userLoggedOut()});
        QCOMPARE(server_.requestCount("authorization"), 1);
        QCOMPARE(requestLines(server_.apiRequests()), QStringList{"PUT /api/experience"});
        QVERIFY(server_.sentCodes().isEmpty());
        QVERIFY(hasNoAttempt(*manager));
    }

    void aServiceFailureOfTheFirstStepCancelsTheAttempt()
    {
        auto manager = makeManager();
        // The fault applies to one request only, which is why the second attempt below succeeds
        // without any change to the service.
        QVERIFY(server_.setApiFault("/api/experience/verification/verification-code", 500,
                                    R"({"code":"internal","message":"down"})"));
        // "serverError" comes from the status 500 and "internal" from the body, joined by
        // outcomeOf().
        QCOMPARE(outcomeOf(manager->proceedFirstStep(AuthFirstStep::email("alice@example.test"))),
                 "LogtoAPIError.serverError internal");
        QVERIFY(hasNoAttempt(*manager));
        // The user can start again at once.
        QCOMPARE(outcomeOf(manager->proceedFirstStep(AuthFirstStep::email("alice@example.test"))), "ok");
    }

    void overlappingStepsAreRefused_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("endpoint");  // delayed while the running step waits on it
        // The three rows stop a running step at different points, since the refusal must hold for
        // the whole length of a step and not only at its start.
        QTest::newRow("first step, starting the sign-in") << "first" << "authorization";
        QTest::newRow("second step, loading the redirect") << "second" << "interaction";
        QTest::newRow("second step, storing the tokens") << "second" << "jwks";
    }

    void overlappingStepsAreRefused()
    {
        QFETCH(QString, running);
        QFETCH(QString, endpoint);
        auto manager = running == "first" ? makeManager() : awaitingCode(Kind::email, "alice@example.test");
        // When the first step is the running one, no code has been sent yet. The value does not
        // matter then, because the second step is refused before it is used.
        const QString code = server_.lastSentCode("alice@example.test");
        // awaitingCode() has already sent requests, so the test waits for the count to rise above
        // this value instead of above zero.
        const int before = server_.requestCount(endpoint);
        QVERIFY(server_.setFault(endpoint, 0, 1500));
        // The task starts running at once and suspends at its first wait, so the step is under way
        // although nothing waits for it yet. discard() drops the first step's result so that both
        // branches have the same task type.
        auto call = running == "first" ? discard(manager->proceedFirstStep(AuthFirstStep::email("alice@example.test")))
                                       : manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", code));
        // Runs the event loop until the delayed request has reached the service. From then on the
        // step is known to hang there, and the calls below really overlap with it.
        QTRY_VERIFY(server_.requestCount(endpoint) > before);
        // The key set is loaded to verify the ID token, which is still part of the exchange, so
        // the flag must be up.
        if (endpoint == "jwks") QVERIFY(manager->tokenExchangeInProgress);

        QCOMPARE(outcomeOf(manager->proceedFirstStep(AuthFirstStep::email("bob@example.test"))),
                 "NewWeChatRegistrationError.operationInProgress");
        QCOMPARE(outcomeOf(manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", code))),
                 "NewWeChatRegistrationError.operationInProgress");
        // The running step is not disturbed.
        QCOMPARE(outcomeOf(std::move(call)), "ok");
        // The first step only gets a code sent; just the second one signs in.
        QCOMPARE(manager->isAuthenticated(), running == "second");
    }

    // A pending WeChat registration takes precedence over the sign-in steps. It is refused with a
    // case of its own, completionPending, not with the operationInProgress of overlapping steps.
    void aWeChatRegistrationBlocksBothSteps()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        // Set directly on the manager, with callbacks that do nothing: its presence is all that
        // this test needs.
        manager->activeRegistrationSession = NewWeChatRegistrationSession::create(
            "wx-record", manager->api(), [] { return true; }, [](QString) -> QCoro::Task<> { co_return; }, [] {});
        QCOMPARE(outcomeOf(manager->proceedFirstStep(AuthFirstStep::email("bob@example.test"))),
                 "NewWeChatRegistrationError.completionPending");
        QCOMPARE(outcomeOf(manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", "000000"))),
                 "NewWeChatRegistrationError.completionPending");
        // The refused second step must neither leave its progress flag up nor drop the
        // verification id of the open attempt.
        QVERIFY(!manager->loginConfirmationInProgress);
        QVERIFY(manager->verificationId);
    }

    // Shows the order of the checks: without a login id the step reports a missing session, and
    // with one it goes on to look for the verification id.
    void secondStepWithoutAnAttempt()
    {
        auto manager = makeManager();
        QCOMPARE(outcomeOf(manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", "1"))),
                 "AuthError.missingAuthSession");
        // Only the login id is set. The session stays empty, which is why completeInteraction()
        // below still reports it as missing.
        manager->activeLoginId = QUuid::createUuid();
        QCOMPARE(outcomeOf(manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", "1"))),
                 "AuthError.missingVerificationId");
        QVERIFY(logged("Proceeding second step, verification id: nil"));
        QCOMPARE(outcomeOf(manager->completeInteraction()), "AuthError.missingAuthSession");
        // The flag has to come down on the failing paths too, or each later step would be refused
        // as overlapping.
        QVERIFY(!manager->loginConfirmationInProgress);
    }

    void aWrongCodeLeavesTheAttemptResumable()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        const QUuid loginId = *manager->activeLoginId;
        const QString code = server_.lastSentCode("alice@example.test");
        PostedNames posted;
        // With "x" in front the text differs from the sent code whatever the service has chosen.
        QCOMPARE(outcomeOf(manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", "x" + code))),
                 "LogtoAPIError.serverError verification_code.code_mismatch");
        QCOMPARE(manager->activeLoginId, std::optional(loginId));
        QVERIFY(manager->session && manager->verificationId);
        QVERIFY(!manager->loginConfirmationInProgress);
        // A wrong code signs nobody out: the sign-out belongs to the first step, which ran before
        // `posted` was created.
        QVERIFY(posted.names.isEmpty());
        // The correct code is accepted for the same attempt, without a new first step.
        QCOMPARE(outcomeOf(manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", code))), "ok");
        QCOMPARE(manager->userId(), std::optional<QString>("alice"));
    }

    // For a new user the manager switches the interaction to Register after the first
    // identification. This failure must not be taken for that case, or a failed verification would
    // end in a new account.
    void anIdentificationFailureIsNotARegistration()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        QVERIFY(server_.setApiFault("/api/experience/identification", 400,
                                    R"({"code":"session.verification_failed","message":"no"})"));
        QCOMPARE(outcomeOf(manager->proceedSecondStep(
                     AuthSecondStep::email("alice@example.test", server_.lastSentCode("alice@example.test")))),
                 "LogtoAPIError.verificationFailed");
        // The switch to Register is the request that would show a registration had been started.
        QVERIFY(!requestLines(server_.apiRequests()).contains("PUT /api/experience/interaction-event"));
        QVERIFY(manager->activeLoginId);
    }

    void aNewerFirstStepReplacesTheAttempt()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        const QUuid oldLogin = *manager->activeLoginId;
        // Holding the old session keeps it alive after the manager has replaced it. Its address
        // cannot be reused, so the pointer comparison below is reliable.
        const std::shared_ptr<LogtoAuthSession> oldSession = manager->session;
        const QString oldVerification = *manager->verificationId;

        QCOMPARE(outcomeOf(manager->proceedFirstStep(AuthFirstStep::phone("+15550100002"))), "ok");
        QVERIFY(manager->activeLoginId != oldLogin);
        QVERIFY(manager->session != oldSession);
        QVERIFY(manager->verificationId != oldVerification);
        QCOMPARE(manager->pendingLoginMethod, std::optional(AuthManager::LoginMethod::phone));
        // The earlier attempt's completion is refused before anything is sent.
        QVERIFY(server_.reset());
        PostedNames posted;
        // Stands for a coroutine of the first attempt that resumes late: it carries the session
        // and login id it started with, and these no longer match the manager's.
        QCOMPARE(outcomeOf(manager->followSubmitRedirect(server_.baseUrl().toString() + "/oidc/auth/x", oldSession,
                                                         oldLogin)),
                 "NewWeChatRegistrationError.verificationRequired");
        QCOMPARE(outcomeOf(manager->exchangeAuthorizationCallback(server_.redirectUri(), oldSession, oldLogin)),
                 "NewWeChatRegistrationError.verificationRequired");
        QCOMPARE(server_.requestCount("interaction") + server_.requestCount("token"), 0);
        QVERIFY(posted.names.isEmpty());
        // Refusing the late calls must not close the newer attempt.
        QVERIFY(manager->activeLoginId);
    }

    void cancellingTheFirstStep_data()
    {
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<QString>("outcome");
        // The two ways to stop a step are told apart. cancelPendingLogin() withdraws the attempt,
        // and the step reports that verification is required again; the token ends it as a plain
        // cancellation.
        QTest::newRow("sheet dismissed") << true << "NewWeChatRegistrationError.verificationRequired";
        QTest::newRow("token cancelled") << false << "cancelled";
    }

    void cancellingTheFirstStep()
    {
        QFETCH(bool, dismissed);
        QFETCH(QString, outcome);
        auto manager = makeManager();
        QVERIFY(server_.setFault("authorization", 0, 1500));
        Platform::CancellationToken cancellation;
        auto call = manager->proceedFirstStep(AuthFirstStep::email("alice@example.test"), cancellation);
        // The login id is set before the delayed authorization answers, so the step is interrupted
        // while it starts the sign-in.
        QTRY_VERIFY(manager->activeLoginId);
        if (dismissed)
            manager->cancelPendingLogin();
        else
            cancellation.cancel();
        QCOMPARE(outcomeOf(std::move(call)), outcome);
        QVERIFY(hasNoAttempt(*manager));
        // In both cases the step ends before the request that would send a code.
        QVERIFY(server_.sentCodes().isEmpty());
    }

    void cancellingTheSecondStep_data()
    {
        QTest::addColumn<QString>("endpoint");  // what the step waits on when the sheet goes
        QTest::addColumn<bool>("cancelToken");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("dismissed while the redirect loads")
            << "interaction" << false << "NewWeChatRegistrationError.verificationRequired";
        // Only the beginning of the message is given; the test compares with startsWith().
        // Cancelling during the redirect shows up as an error of the HTTP layer, while cancelling
        // during the exchange ends as "cancelled".
        QTest::newRow("dismissed and cancelled while the redirect loads")
            << "interaction" << true << "HTTPError.Request explicitly cancelled";
        QTest::newRow("dismissed while the code is exchanged")
            << "token" << false << "NewWeChatRegistrationError.verificationRequired";
        QTest::newRow("dismissed and cancelled while the code is exchanged") << "token" << true << "cancelled";
    }

    void cancellingTheSecondStep()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, cancelToken);
        QFETCH(QString, outcome);
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        const int before = server_.requestCount(endpoint);
        QVERIFY(server_.setFault(endpoint, 0, 1500));
        PostedNames posted;
        Platform::CancellationToken cancellation;
        auto call = manager->proceedSecondStep(
            AuthSecondStep::email("alice@example.test", server_.lastSentCode("alice@example.test")), cancellation);
        // Without this wait the step could be dismissed before it reached the endpoint that the
        // row is about.
        QTRY_VERIFY(server_.requestCount(endpoint) > before);
        // The attempt is withdrawn first in each row, so hasNoAttempt() must hold whether or not
        // the token is cancelled as well.
        manager->cancelPendingLogin();
        if (cancelToken) cancellation.cancel();
        const QString result = outcomeOf(std::move(call));
        QVERIFY2(result.startsWith(outcome), qPrintable(result));
        QVERIFY(hasNoAttempt(*manager));
        QVERIFY(posted.names.isEmpty());
        QVERIFY(storedNothing(*manager));
    }

    // The user signs out while the tokens have arrived but the ID token is not yet verified. The
    // late result must not sign the user in again.
    void aSignOutDuringTheExchangeStoresNothing()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        // Delaying the key set holds the exchange open between the token response and the end of
        // the verification.
        QVERIFY(server_.setFault("jwks", 0, 1500));
        PostedNames posted;
        auto call =
            manager->proceedSecondStep(AuthSecondStep::email("alice@example.test", server_.lastSentCode("alice@example.test")));
        QTRY_VERIFY(manager->tokenExchangeInProgress);
        Platform::waitFor(manager->logOut());
        // The credentials notice that the sign-out came in between and give up the result as
        // stale.
        QCOMPARE(outcomeOf(std::move(call)), "LogtoCredentialError.staleOperation");
        // A sign-in posted after the sign-out would tell observers the wrong final state.
        QCOMPARE(posted.names, QStringList{AuthNotifications::userLoggedOut()});
        QVERIFY(storedNothing(*manager));
        QVERIFY(!manager->tokenExchangeInProgress);
    }

    void aTokenResponseWithoutAnIdTokenSignsNobodyIn()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        // A valid response in all but the missing id_token, although the scope asks for openid.
        const QJsonObject withoutIdToken{{"access_token", "opaque"}, {"refresh_token", "refresh"},
                                         {"token_type", "Bearer"}, {"expires_in", 3600},
                                         {"scope", "openid offline_access profile"}};
        QVERIFY(server_.setFault("token", 200, 0, 1, withoutIdToken));
        PostedNames posted;
        QCOMPARE(outcomeOf(manager->proceedSecondStep(
                     AuthSecondStep::email("alice@example.test", server_.lastSentCode("alice@example.test")))),
                 "SignIn.unableToFetchToken");
        QVERIFY(posted.names.isEmpty());
        QVERIFY(storedNothing(*manager));
        // The response did contain a refresh token; it must not be kept without the ID token.
        QVERIFY(!identityClientKeychain().getString(LogtoCredentialStore::kRefreshTokenKey));
        QVERIFY(!logged("[Auth] Initial token persisted: expiresIn=3600s, hasRefreshToken=true, hasIdToken=false"));
        // A failed exchange leaves the attempt open.
        QVERIFY(manager->activeLoginId);
    }

    // The ID token of the code exchange is verified before anything is kept:
    // a token response whose ID token fails any check signs nobody in and
    // leaves the attempt open. The service's key set is replaced by the
    // minted one, whose own token (the first row) passes.
    void anIdTokenThatDoesNotVerifySignsNobodyIn_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("signsIn");
        // The first column is the key under which the service helper returns the minted token.
        // This row is the control: it shows that the replaced key set and token response work, so
        // the refusals below come from the tokens themselves.
        QTest::newRow("signed with the service's key") << "rs256" << true;
        QTest::newRow("signed with another key") << "otherKey" << false;
        QTest::newRow("for another audience") << "wrongAudience" << false;
        QTest::newRow("alg none") << "algNone" << false;
        QTest::newRow("expired") << "expired" << false;
        QTest::newRow("from another issuer") << "wrongIssuer" << false;
    }

    void anIdTokenThatDoesNotVerifySignsNobodyIn()
    {
        QFETCH(QString, token);
        QFETCH(bool, signsIn);
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        // Minted for the service's real issuer and client id and for the current time, so each
        // refused token differs from a good one only in what its row names.
        const QJsonObject minted =
            server_.mintIdTokens(server_.issuer().toString(), server_.clientId(), QDateTime::currentSecsSinceEpoch());
        QVERIFY2(!minted.isEmpty(), qPrintable(server_.failure()));
        const QString idToken = minted["tokens"].toObject()[token].toString();
        // A mistyped row name would give an empty token, and the refusal rows would then pass for
        // the wrong reason.
        QVERIFY(!idToken.isEmpty());
        // The key set is replaced for up to 100 requests, so loading it again still gives the
        // minted keys; the token response is replaced just once.
        QVERIFY(server_.setFault("jwks", 200, 0, 100, minted["keySets"].toObject()["main"].toObject()));
        QVERIFY(server_.setFault("token", 200, 0, 1,
                                 QJsonObject{{"access_token", "opaque"}, {"refresh_token", "refresh"},
                                             {"id_token", idToken}, {"token_type", "Bearer"}, {"expires_in", 3600},
                                             {"scope", "openid offline_access profile"}}));
        PostedNames posted;
        const QString outcome = outcomeOf(manager->proceedSecondStep(
            AuthSecondStep::email("alice@example.test", server_.lastSentCode("alice@example.test"))));
        if (signsIn) {
            QCOMPARE(outcome, QStringLiteral("ok"));
            QCOMPARE(posted.names, QStringList{AuthNotifications::userLoggedIn()});
            QCOMPARE(manager->userId(), std::optional(QStringLiteral("alice")));
            // The token is stored exactly as received.
            QCOMPARE(identityClientKeychain().getString(LogtoCredentialStore::kIdTokenKey), std::optional(idToken));
            return;
        }
        // The rows fail different checks, so only the refusal is required and not a particular
        // error.
        QVERIFY2(outcome != QStringLiteral("ok"), qPrintable(outcome));
        QVERIFY(posted.names.isEmpty());
        QVERIFY(storedNothing(*manager));
        // The response held a refresh token too; a refused ID token must keep it out of the
        // keychain.
        QVERIFY(!identityClientKeychain().getString(LogtoCredentialStore::kRefreshTokenKey));
        QVERIFY(!logged("[Auth] Initial token persisted: expiresIn=3600s, hasRefreshToken=true, hasIdToken=true"));
        QVERIFY(manager->activeLoginId);
        QVERIFY(!manager->tokenExchangeInProgress);
    }

    // Four bad redirects are tried on one attempt with its current session and login id, so each
    // refusal is about the address and not about a stale attempt.
    void theSubmitRedirectMustBeAnAddress()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        const QUuid loginId = *manager->activeLoginId;
        QCOMPARE(outcomeOf(manager->followSubmitRedirect("", manager->session, loginId)),
                 "SignIn.unableToConstructRedirectUri");
        // The bracket opens an IPv6 host that is never closed, so the text is not empty but still
        // no valid URL.
        QCOMPARE(outcomeOf(manager->followSubmitRedirect("http://[bad", manager->session, loginId)),
                 "SignIn.unableToConstructRedirectUri");
        // A chain that does not end at the sign-in's redirect address.
        QCOMPARE(outcomeOf(manager->followSubmitRedirect(server_.baseUrl().toString() + "/interaction/none",
                                                         manager->session, loginId)),
                 "SignIn.unexpectedSignInCallback");
        // A chain that ends at the program's own scheme is caught (never
        // opened) and its address checked against the sign-in's redirect.
        const QString appCallback = "zarn://callback?code=c&state=" + manager->session->state();
        // The callback is percent-encoded because it has a query of its own: unencoded, its
        // "&state=" would be read as a parameter of the outer address. The state is the right one,
        // so only the address can be the reason for the refusal.
        QCOMPARE(outcomeOf(manager->followSubmitRedirect(
                     server_.baseUrl().toString() + "/__test/app-redirect?to=" +
                         QString::fromLatin1(QUrl::toPercentEncoding(appCallback)),
                     manager->session, loginId)),
                 "SignIn.unexpectedSignInCallback");
        // No authorization code may be exchanged for any of these addresses.
        QCOMPARE(server_.requestCount("token"), 0);
        QVERIFY(!manager->isAuthenticated());
    }

    void socialConnectorData_data()
    {
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QVariantMap>("data");
        const QString redirect = "https://zarn.example/api/auth/callback/google";
        QTest::newRow("no query") << "zarn://callback/wechat" << QVariantMap{{"redirectUri", redirect}};
        // The items are applied from left to right: code=a is replaced by code=b.
        QTest::newRow("later item wins") << "zarn://cb?code=a&state=s&code=b"
                                         << QVariantMap{{"code", "b"}, {"state", "s"}, {"redirectUri", redirect}};
        // A bare "state" without "=" removes the earlier state=s. This differs from "code=" in the
        // next row, which keeps an empty value.
        QTest::newRow("item without value removes") << "zarn://cb?state=s&code=a&state"
                                                    << QVariantMap{{"code", "a"}, {"redirectUri", redirect}};
        QTest::newRow("empty value kept") << "zarn://cb?code=" << QVariantMap{{"code", ""}, {"redirectUri", redirect}};
        // The callback cannot choose the redirect address; the configured one replaces it. In the
        // code %20 becomes a blank and %2B a plus sign, while a literal plus sign stays as it is,
        // so "a%20b%2Bc+d" gives "a b+c+d".
        QTest::newRow("redirectUri replaced") << "zarn://cb?redirectUri=https%3A%2F%2Fevil.example&code=a%20b%2Bc+d"
                                              << QVariantMap{{"code", "a b+c+d"}, {"redirectUri", redirect}};
    }

    void socialConnectorData()
    {
        QFETCH(QString, callback);
        QFETCH(QVariantMap, data);
        QVariantMap built;
        const auto map = AuthManager::socialConnectorData(QUrl(callback), Platform::BuildSettings::socialRedirect());
        // Copied into a QVariantMap so that the comparison goes by key and value, whatever the
        // order or type of the original map.
        for (auto it = map.begin(); it != map.end(); ++it) built.insert(it.key(), it.value());
        QCOMPARE(built, data);
    }

    void aSocialCallback_data()
    {
        QTest::addColumn<bool>("linked");  // the social identity belongs to an account
        QTest::newRow("linked identity signs in") << true;
        QTest::newRow("unknown identity") << false;
    }

    void aSocialCallback()
    {
        QFETCH(bool, linked);
        // The new account is tied to wx-1, the same WeChat identity that both social codes stand
        // for.
        if (linked)
            QVERIFY(!server_.addUser({{"id", "wei"}, {"primaryEmail", "wei@example.test"},
                                      {"identities", QJsonObject{{"wechat", QJsonObject{{"userId", "wx-1"}}}}}})
                         .isEmpty());
        // Two codes for one identity: the first creates the verification record, the second
        // arrives with the callback. As they differ, the request shows which one was sent.
        QVERIFY(server_.setSocialCode("start-code", "wx-1"));
        QVERIFY(server_.setSocialCode("callback-code", "wx-1"));
        // The e-mail attempt supplies the login id and the session; the connector and the
        // verification id are then replaced by those of a social sign-in.
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        // What a social start leaves: the connector and its verification record.
        const QString connector = IdentityServerFixture::socialConnectorId();
        manager->socialConnectorId = connector;
        manager->verificationId = Platform::waitFor(manager->api().verifySocial(connector, {{"code", "start-code"}}));
        // Kept here: a completed sign-in clears the manager's record.
        const QString verificationId = *manager->verificationId;
        PostedNames posted;
        log_->clear();

        // The query combines the cases of socialConnectorData(): the later code wins, the bare
        // "state" removes state=s, and redirectUri=x gives way to the configured address. Failures
        // are logged and not thrown, so the result is read from the manager and the log.
        Platform::waitFor(manager->handleNativeCallbackUri(
            QUrl("zarn://callback/wechat?code=first&code=callback-code&state=s&state&redirectUri=x")));

        const QJsonArray requests = server_.apiRequests();
        QCOMPARE(lastBodyOf(requests, "/api/experience/verification/social/" + connector + "/verify"),
                 (QJsonObject{{"connectorData", QJsonObject{{"code", "callback-code"},
                                                            {"redirectUri", Platform::BuildSettings::socialRedirect()}}},
                              {"verificationId", verificationId}}));
        QVERIFY(logged("Handling native login redirect with url: zarn://callback/wechat"));
        // Only the keys of the connector data are logged, so the code itself stays out, as checked
        // next.
        QVERIFY(logged("Start social verification: " + connector + ", data: [\"code\", \"redirectUri\"]"));
        QVERIFY(!authLines().join('\n').contains("callback-code"));
        // The social identification does not ask to link the identity.
        QCOMPARE(lastBodyOf(requests, "/api/experience/identification"),
                 (QJsonObject{{"verificationId", verificationId}}));
        QCOMPARE(manager->isAuthenticated(), linked);
        if (linked) {
            QCOMPARE(manager->userId(), std::optional<QString>("wei"));
            QCOMPARE(posted.names, QStringList{AuthNotifications::userLoggedIn()});
            QVERIFY(hasNoAttempt(*manager));
        } else {
            // An unknown identity is not registered here: the callback ends with
            // verificationRequired, and no switch to Register is sent.
            QVERIFY(posted.names.isEmpty());
            QVERIFY(logged("native callback failed: verificationRequired"));
            QVERIFY(!requestLines(requests).contains("PUT /api/experience/interaction-event"));
        }
    }

    // Without a connector, or without a verification id, the callback is refused before any
    // request is sent.
    void aSocialCallbackWithoutAConnector()
    {
        auto manager = awaitingCode(Kind::email, "alice@example.test");
        // Drops the requests of the first step, so the list must stay empty from here on.
        QVERIFY(server_.reset());
        Platform::waitFor(manager->handleNativeCallbackUri(QUrl("zarn://callback/wechat?code=c")));
        QCOMPARE(log_->count(Platform::LogFlag::error, QStringLiteral("native callback failed: ")), 1);
        QVERIFY(server_.apiRequests().isEmpty());
        // Now the connector is there but the verification id is not, so the second requirement is
        // tested alone.
        manager->socialConnectorId = IdentityServerFixture::socialConnectorId();
        manager->verificationId.reset();
        Platform::waitFor(manager->handleNativeCallbackUri(QUrl("zarn://callback/wechat?code=c")));
        // The log was not cleared in between: the count of 2 is the earlier failure plus this one.
        QCOMPARE(log_->count(Platform::LogFlag::error, QStringLiteral("native callback failed: ")), 2);
        QVERIFY(server_.apiRequests().isEmpty());
    }
};

// The class has Q_OBJECT in a source file, so the generated moc code is included at the end, where
// the full class definition is visible to it.
ZARN_TEST_MAIN(AuthSignInTest)
#include "tst_AuthSignIn.moc"
