// The two contact sessions: adding a contact to an existing (WeChat) account,
// and completing a new WeChat account with one. Against the local identity
// service in an interaction that the identity client's sign-in start opened;
// a scripted experience API only for what a real service cannot stage on
// demand (a call held open, a failure whose work was done all the same).
#include "ZarnKit/Auth/AccountIdentifier.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/ExistingAccountContactSession.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"
#include "ZarnKit/Auth/NewWeChatRegistrationSession.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/Auth/Logto/LogtoAuthSession.h"
#include "ZarnKit/Auth/Logto/LogtoClient.h"
#include "ZarnKit/Auth/Logto/LogtoExperienceAPI.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Await.h"
#include "Platform/Keychain.h"

#include "tests/support/ExperienceSession.h"
#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityServerFixture.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <chrono>
#include <functional>
#include <memory>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;
using ApiKind = LogtoAPIError::Kind;
using ExistingCase = ExistingAccountContactError::Case;
using RegistrationCase = NewWeChatRegistrationError::Case;

// Drives both sessions through requesting a code, confirming it and completing, and judges each
// step by its outcome as text, the API calls made and what the session told its owner. The owner
// is this test class: the sessions get callbacks that read and write its members, which init()
// resets. Tests against the service must open an interaction first, since a session works on the
// one that is open and a registration also takes the verification ID found there. Scripted tests
// pass their own API object to the same factories, so the same callbacks and counters apply to
// them.
Q_DECLARE_METATYPE(ZarnKit::AccountIdentifier)

namespace {

// What an operation ended with: "ok", or the thrown error's case name
// ("ExistingAccountContactError.closed", "LogtoAPIError.serverError(400)",
// "AuthError.invalidEmail", "cancelled").
QString outcomeOf(QCoro::Task<>&& task)
{
    // The prefix is needed because both session errors have cases of the same name, such as closed
    // and verificationRequired. An exception of a type not listed here is not turned into text and
    // leaves the function.
    try {
        Platform::waitFor(std::move(task));
        return QStringLiteral("ok");
    } catch (const ExistingAccountContactError& error) {
        return "ExistingAccountContactError." + error.describe();
    } catch (const NewWeChatRegistrationError& error) {
        return "NewWeChatRegistrationError." + error.describe();
    } catch (const AuthError& error) {
        return "AuthError." + error.describe();
    } catch (const LogtoAPIError& error) {
        const QString name = LogtoAPIError::caseName(error.kind());
        // The status is added for serverError alone. A refused code reads
        // "LogtoAPIError.serverError(400)", while the 409 in the second-address test arrives as a
        // kind of its own and reads "LogtoAPIError.conflict".
        return "LogtoAPIError." + (error.kind() == ApiKind::serverError ? QStringLiteral("%1(%2)").arg(name).arg(error.status()) : name);
    } catch (const Platform::CancelledError&) {
        return QStringLiteral("cancelled");
    }
}

// A one-time code that is not `code`.
QString otherThan(const QString& code)
{
    // "000000" gives "111111" and any other code gives "000000", so the result differs from the
    // sent code whatever the service picked.
    return code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
}

std::shared_ptr<const Platform::Error> connectionLost()
{
    return std::make_shared<Platform::SimpleError>(QStringLiteral("The network connection was lost."));
}

// The experience API with scripted answers: every call is recorded; a call
// named in `failNext` runs that action (which throws) instead of answering;
// the call named in `hold` waits until `release()`.
class ScriptedExperience final : public NewWeChatRegistrationExperience {
public:
    // What getInteraction answers. A test sets it before the session's first call; afterwards
    // updateInteractionEvent, onIdentified or a failNext action changes it, as the service's own
    // state would change.
    LogtoExperienceInteractionResponse interaction;
    // Names in the order of arrival, noted before a call is held or fails, so calls that ended in
    // an error are counted too.
    QStringList calls;
    // Each action is used up by the call it hits; a repeat of that call is answered normally. An
    // action that returns without throwing lets the call go on to its answer.
    QHash<QString, std::function<void()>> failNext;
    QString hold;
    // Run when identifyUser succeeds: the service creates the user.
    std::function<void()> onIdentified;

    // Ends the wait in enter(). The gate is not renewed afterwards, so one object serves for
    // holding one call; a test that needs a second hold needs a second object.
    void release() { gate_.cancel(); }

    QCoro::Task<LogtoExperienceInteractionResponse> getInteraction(Platform::CancellationToken token) override
    {
        co_await enter(QStringLiteral("getInteraction"), token);
        // A copy said out loud: co_return moves from the member otherwise.
        co_return LogtoExperienceInteractionResponse(interaction);
    }
    QCoro::Task<QString> createVerificationCode(LogtoIdentifier identifier, LogtoInteractionEvent,
                                                Platform::CancellationToken token) override
    {
        co_await enter(QStringLiteral("createVerificationCode"), token);
        co_return "sent-to-" + identifier.value;
    }
    QCoro::Task<QString> verifyVerificationCode(LogtoVerifyVerificationCodeRequest request,
                                                Platform::CancellationToken token) override
    {
        co_await enter(QStringLiteral("verifyVerificationCode"), token);
        co_return "verified-" + request.verificationId;
    }
    QCoro::Task<> updateExperienceProfile(LogtoIdentifierType, QString, Platform::CancellationToken token) override
    {
        co_await enter(QStringLiteral("updateExperienceProfile"), token);
    }
    QCoro::Task<QString> submitInteraction(Platform::CancellationToken token) override
    {
        co_await enter(QStringLiteral("submitInteraction"), token);
        co_return QStringLiteral("http://127.0.0.1/oidc/auth/after-submit");
    }
    QCoro::Task<> updateInteractionEvent(LogtoInteractionEvent event, Platform::CancellationToken token) override
    {
        co_await enter(QStringLiteral("updateInteractionEvent"), token);
        // Replaces the whole interaction, so a user identified before the switch is gone after it.
        interaction = {event, std::nullopt};
    }
    QCoro::Task<> identifyUser(std::optional<QString>, std::optional<bool>, Platform::CancellationToken token) override
    {
        co_await enter(QStringLiteral("identifyUser"), token);
        // Reached only when enter() returned. If a failNext action threw, the user is not made
        // here, and the action itself must set one to play a service that did the work all the
        // same.
        if (onIdentified) onIdentified();
    }

private:
    // The name is a reference although this is a coroutine that may suspend. That holds because
    // each caller awaits it in the same expression that makes the string, which keeps the
    // temporary alive until enter() has finished. Storing the task and awaiting it later would
    // leave the reference dangling.
    QCoro::Task<> enter(const QString& name, Platform::CancellationToken token)
    {
        // Noted before the wait, so that a test can see from `calls` that the held call has
        // arrived.
        calls << name;
        if (name == hold) {
            // Cleared before waiting, so a later call of the same name passes straight through.
            hold.clear();
            try {
                // Waits on the gate and not on the caller's token. Cancelling the token therefore
                // does not end the wait by itself, and the test decides when the held call comes
                // back.
                co_await Platform::sleepFor(std::chrono::hours(24), gate_);
            } catch (const Platform::CancelledError&) {
                // released
            }
            // As the real client reports a cancelled call of this kind.
            if (token.isCancelled()) throw LogtoAPIError::networkError(connectionLost());
        }
        // take() removes the entry before the action runs, so a throwing action is not met again.
        // Without an entry it gives an empty function, which tests as false.
        if (const auto action = failNext.take(name)) action();
    }

    Platform::CancellationToken gate_;
};

// One of the two sessions behind the same four members, for the rules both
// share.
struct SessionUnderTest {
    // The token is passed explicitly in each call, since a std::function has no default arguments;
    // the tests write {} for a token that nobody cancels.
    std::function<QCoro::Task<>(AccountIdentifier, Platform::CancellationToken)> request;
    std::function<QCoro::Task<>(QString, Platform::CancellationToken)> confirm;
    std::function<void()> cancel;
    std::function<bool()> isClosed;
    QString errorType;
    // Owns the session without naming its type, so that one struct fits both kinds.
    std::shared_ptr<void> keep;
};

enum class SessionKind { existingAccount, newWeChatAccount };

}  // namespace

// Lets the enum be a test data column. It stands after the unnamed namespace because the macro
// specialises a Qt template and has to be used at global scope.
Q_DECLARE_METATYPE(SessionKind)

class ContactSessionsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before the sign-in session is made, so that whatever asks for the default keychain
        // from then on gets the one in memory.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        QVERIFY2(server_.start(), qPrintable(server_.failure()));
        signInSession_ = std::make_unique<ExperienceSession>(server_);
    }

    // Qt Test runs this before each test function and again before each of its data rows, so rows
    // don't see each other's accounts, counters or scripted failures.
    void init()
    {
        QVERIFY(server_.reset());
        signInSession_->renew();
        signedInUser_ = kWeChatOnly;
        attemptIsCurrent_ = true;
        completionFailures_.clear();
        redirectFailure_ = nullptr;
        cancels_ = 0;
        completed_.clear();
        redirects_.clear();
    }

    // ---- adding a contact to an existing account, against the service ----

    void existingAccountGetsVerifiedPhone()
    {
        QVERIFY(signInWithWeChatOnlyAccount());
        auto session = existingSession();
        // The session does not find this out by itself: until it is told, both requesting and
        // confirming are refused with verificationRequired, as existingAccountRefusals shows.
        session->setIdentified(true);

        // The blanks around the number are dropped. The number then has two forms: the service is
        // sent and stores 15550107777, while the owner's completion gets it with the plus sign.
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::phone(" +15550107777 "))), "ok");
        const QJsonObject sent = server_.lastApiRequest().value("json").toObject();
        QCOMPARE(sent.value("identifier").toObject(), (QJsonObject{{"type", "phone"}, {"value", "15550107777"}}));
        // Adding a contact stays within a sign-in; a new account's code is requested with
        // "Register" instead.
        QCOMPARE(sent.value("interactionEvent").toString(), "SignIn");

        // The line break stands for a code pasted with white space around it, which must still be
        // accepted.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode("15550107777") + "\n")), "ok");
        QCOMPARE(completed_, QList{AccountIdentifier::phone("+15550107777")});
        QCOMPARE(server_.user(kWeChatOnly).value("primaryPhone").toString(), "15550107777");
        QVERIFY(session->isClosed());
        // The owner's end callback runs on success as well. A later cancel() finds the session
        // closed and must not run it again.
        QCOMPARE(cancels_, 1);
        session->cancel();
        QCOMPARE(cancels_, 1);
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email("a@example.test"))),
                 "ExistingAccountContactError.closed");
    }

    void existingAccountRefusals()
    {
        QVERIFY(signInWithWeChatOnlyAccount());
        auto session = existingSession();
        const auto email = AccountIdentifier::email("wechat@example.test");

        // Not identified yet: nothing is sent.
        const int before = server_.apiRequests().size();
        // The order of the checks shows in the outcomes: confirming fails with
        // verificationRequired while the user is not identified, and only after
        // setIdentified(true) with verificationCodeRequired, since no code was requested.
        QCOMPARE(outcomeOf(session->requestVerificationCode(email)), "ExistingAccountContactError.verificationRequired");
        QCOMPARE(outcomeOf(session->confirmVerificationCode("123456")), "ExistingAccountContactError.verificationRequired");
        session->setIdentified(true);
        QCOMPARE(outcomeOf(session->confirmVerificationCode("123456")),
                 "ExistingAccountContactError.verificationCodeRequired");
        // A phone number without its plus sign is refused before anything is sent; the next check
        // covers all four refusals so far.
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::phone("15550107777"))),
                 "AuthError.invalidPhoneNumber");
        QCOMPARE(server_.apiRequests().size(), before);

        // The service no longer knows the interaction.
        QVERIFY(server_.setApiFault("/api/experience/interaction", 404, R"({"code":"session.not_found"})"));
        QCOMPARE(outcomeOf(session->requestVerificationCode(email)), "ExistingAccountContactError.verificationRequired");

        // Someone else signed in on this device meanwhile.
        signedInUser_ = QStringLiteral("alice");
        // The session asks its owner for the signed-in user at the time of the call, so this
        // change counts although the session was created before it.
        QCOMPARE(outcomeOf(session->requestVerificationCode(email)), "ExistingAccountContactError.accountChanged");
        signedInUser_ = kWeChatOnly;

        // The interaction belongs to another user.
        auto stranger = existingSession(QStringLiteral("alice"));
        // Here session and device agree on alice, so comparing those two finds nothing. Only the
        // service's interaction, identified as the WeChat-only user, gives the mismatch away.
        stranger->setIdentified(true);
        signedInUser_ = QStringLiteral("alice");
        QCOMPARE(outcomeOf(stranger->requestVerificationCode(email)), "ExistingAccountContactError.accountChanged");
        // All of these refusals leave the sessions open: the owner has not been told of an end.
        QCOMPARE(cancels_, 0);
    }

    void existingAccountResumesAtFailedStage()
    {
        const QString address = QStringLiteral("wechat@example.test");
        const auto session = existingSessionWithCodeSent(address);
        QVERIFY(session);
        const QString code = server_.lastSentCode(address);

        // A wrong code leaves the contact unverified; the right one goes on.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(otherThan(code))), "LogtoAPIError.serverError(400)");
        // A definite submit refusal keeps the verified, saved contact.
        QVERIFY(server_.setApiFault("/api/experience/submit", 400, R"({"code":"session.invalid_interaction"})"));
        QCOMPARE(outcomeOf(session->confirmVerificationCode(code)), "LogtoAPIError.serverError(400)");
        // A 400 is a clear no: nothing was submitted, so there is no completion waiting to be
        // confirmed. Compare the next test, where the answer leaves that open.
        QVERIFY(!session->needsCompletionConfirmation());

        const int before = server_.apiRequests().size();
        // The contact is already verified and saved, so the text is not looked at. The session
        // goes on at the stage that failed: it checks the interaction and submits, without a
        // second verification or profile call.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(QStringLiteral("ignored now"))), "ok");
        QCOMPARE(requestsSince(before), (QStringList{"GET /api/experience/interaction", "POST /api/experience/submit"}));
        QCOMPARE(server_.user(kWeChatOnly).value("primaryEmail").toString(), address);
        QCOMPARE(completed_, QList{AccountIdentifier::email(address)});
        QCOMPARE(cancels_, 1);
    }

    // A submit that may have reached the service counts as done.
    void existingAccountUnclearSubmitGoesToCompletion_data()
    {
        QTest::addColumn<int>("status");
        // Neither row says whether the submit took effect: a 503 may come after the work was done,
        // and a 200 with an HTML body cannot be read as an answer.
        QTest::newRow("server error") << 503;
        QTest::newRow("not JSON") << 200;
    }
    void existingAccountUnclearSubmitGoesToCompletion()
    {
        QFETCH(int, status);
        const QString address = QStringLiteral("wechat@example.test");
        const auto session = existingSessionWithCodeSent(address);
        QVERIFY(session);
        QVERIFY(server_.setApiFault("/api/experience/submit", status, "<html>busy</html>", 1, "text/html"));
        // The outcome is "ok" because the session goes on to the owner's completion, which
        // succeeds here. A new account's session cannot do this, as its completion needs the
        // address from the submit answer.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode(address))), "ok");
        QCOMPARE(completed_, QList{AccountIdentifier::email(address)});
        QVERIFY(session->isClosed());
    }

    void existingAccountRetriesOnlyTheCompletion()
    {
        const QString address = QStringLiteral("wechat@example.test");
        const auto session = existingSessionWithCodeSent(address);
        QVERIFY(session);

        // One entry, so the first completion fails and the second succeeds.
        completionFailures_ = {[] { throw LogtoAPIError::networkError(connectionLost()); }};
        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode(address))), "LogtoAPIError.networkError");
        QVERIFY(session->needsCompletionConfirmation());
        // The submit has gone through and only the completion is missing, so a code for another
        // address is refused until that is settled.
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email("other@example.test"))),
                 "ExistingAccountContactError.completionPending");

        const int before = server_.apiRequests().size();
        // An empty code will do, because nothing is left to verify. The unchanged request count
        // shows that the completion alone runs again, without another submit.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(QString())), "ok");
        QCOMPARE(server_.apiRequests().size(), before);
        // Both attempts count, as the callback notes the contact before it fails.
        QCOMPARE(completed_.size(), 2);
        QCOMPARE(cancels_, 1);
    }

    void existingAccountCompletionAsksForNewVerification()
    {
        ScriptedExperience api;
        api.interaction = {LogtoInteractionEvent::signIn, kWeChatOnly};
        auto session = existingSession(kWeChatOnly, api);
        session->setIdentified(true);
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email("a@example.test"))), "ok");
        // This error from the completion is handled unlike a network error: instead of keeping the
        // completion for another try, the session forgets that the user was identified and stays
        // open for a new proof.
        completionFailures_ = {[] { throw ExistingAccountContactError::verificationRequired(); }};
        QCOMPARE(outcomeOf(session->confirmVerificationCode("123456")), "ExistingAccountContactError.verificationRequired");
        QVERIFY(!session->needsCompletionConfirmation());
        QVERIFY(!session->isIdentified());
        QVERIFY(!session->isClosed());
        QCOMPARE(cancels_, 0);
    }

    // ---- completing a new WeChat account, against the service ----

    void newWeChatAccountRegisters_data()
    {
        QTest::addColumn<AccountIdentifier>("contact");
        QTest::addColumn<QString>("sentValue");
        QTest::addColumn<QString>("profileKey");
        QTest::newRow("e-mail") << AccountIdentifier::email(" new@example.test ") << "new@example.test" << "primaryEmail";
        // The plus sign is dropped on the way to the service, as for an existing account, so the
        // value to look for differs from the one entered.
        QTest::newRow("phone") << AccountIdentifier::phone("+15550108888") << "15550108888" << "primaryPhone";
    }
    void newWeChatAccountRegisters()
    {
        QFETCH(AccountIdentifier, contact);
        QFETCH(QString, sentValue);
        QFETCH(QString, profileKey);
        QVERIFY(openWeChatRegistration());
        auto session = registrationSession();

        QCOMPARE(outcomeOf(session->requestVerificationCode(contact)), "ok");
        const QJsonObject sent = server_.lastApiRequest().value("json").toObject();
        QCOMPARE(sent.value("identifier").toObject().value("value").toString(), sentValue);
        QCOMPARE(sent.value("interactionEvent").toString(), "Register");

        // The leading blank must be ignored, just as the trailing line break is in the other
        // session.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(" " + server_.lastSentCode(sentValue))), "ok");
        QVERIFY(session->isClosed());
        QCOMPARE(cancels_, 1);
        session->cancel();
        QCOMPARE(cancels_, 1);

        QCOMPARE(redirects_.size(), 1);
        // Following the redirect as a sign-in would proves more than the "ok": the account really
        // exists, and it holds both the contact and the WeChat identity from the proof.
        const QJsonObject account = signedInAccount(redirects_.first());
        QCOMPARE(account.value(profileKey).toString(), sentValue);
        QCOMPARE(account.value("identities").toObject().value(server_.socialTarget()).toObject().value("userId").toString(),
                 "wx-new");
    }

    void newWeChatAccountRefusals()
    {
        QVERIFY(openWeChatRegistration());
        auto session = registrationSession();
        // This session has no setIdentified step, so the missing code is the first thing it
        // reports.
        QCOMPARE(outcomeOf(session->confirmVerificationCode("123456")), "NewWeChatRegistrationError.verificationCodeRequired");
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email("no-dot@localhost"))),
                 "AuthError.invalidEmail");
        // The address in the next call is valid, so the refusal can only come from the attempt no
        // longer being current. The session stays open all the same.
        attemptIsCurrent_ = false;
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email("new@example.test"))),
                 "NewWeChatRegistrationError.verificationRequired");
        QVERIFY(!session->isClosed());
    }

    void newWeChatAccountResumesAfterWrongCode()
    {
        const QString address = QStringLiteral("new@example.test");
        const auto session = registrationWithCodeSent(address);
        QVERIFY(session);
        const QString code = server_.lastSentCode(address);
        QCOMPARE(outcomeOf(session->confirmVerificationCode(otherThan(code))), "LogtoAPIError.serverError(400)");
        QVERIFY(!session->needsCompletionConfirmation());

        // The same code record is verified again; no new code is sent.
        const int before = server_.apiRequests().size();
        // The calls after a right code, in order: verify the code, save the contact, read the
        // interaction, create the user, read the interaction again, submit. The missing send at
        // the start is what the test is about.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(code)), "ok");
        QCOMPARE(requestsSince(before),
                 (QStringList{"POST /api/experience/verification/verification-code/verify", "POST /api/experience/profile",
                              "GET /api/experience/interaction", "POST /api/experience/identification",
                              "GET /api/experience/interaction", "POST /api/experience/submit"}));
        // value(0) gives an empty string when there was no redirect, where first() requires a list
        // that is not empty.
        QCOMPARE(signedInAccount(redirects_.value(0)).value("primaryEmail").toString(), address);
    }

    void newWeChatAccountSecondAddressStartsOver()
    {
        QVERIFY(openWeChatRegistration());
        auto session = registrationSession();
        const QString first = QStringLiteral("first@example.test");
        const QString second = QStringLiteral("second@example.test");
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email(first))), "ok");
        // The first address is staged, then the account creation is refused.
        QVERIFY(server_.setApiFault("/api/experience/identification", 409, R"({"code":"user.conflict"})"));
        // The conflict comes after the first address was verified and saved in the interaction,
        // but before a user exists. So no completion is pending, and another address may still be
        // chosen.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode(first))), "LogtoAPIError.conflict");
        QVERIFY(!session->needsCompletionConfirmation());

        // The number of requests so far is also the index of the next one: at(before) is the GET,
        // at(before + 1) the switch to SignIn and at(before + 2) the switch back to Register.
        const int before = server_.apiRequests().size();
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email(second))), "ok");
        QCOMPARE(requestsSince(before),
                 (QStringList{"GET /api/experience/interaction", "PUT /api/experience/interaction-event",
                              "PUT /api/experience/interaction-event", "GET /api/experience/interaction",
                              "POST /api/experience/verification/verification-code"}));
        const QJsonArray all = server_.apiRequests();
        QCOMPARE(all.at(before + 1).toObject().value("json").toObject().value("interactionEvent").toString(), "SignIn");
        QCOMPARE(all.at(before + 2).toObject().value("json").toObject().value("interactionEvent").toString(), "Register");

        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode(second))), "ok");
        const QJsonObject account = signedInAccount(redirects_.value(0));
        // The second address must be the account's, and the first must not have survived the
        // switch to SignIn and back.
        QCOMPARE(account.value("primaryEmail").toString(), second);
    }

    void newWeChatAccountResubmitsWithoutIdentifyingAgain()
    {
        const QString address = QStringLiteral("new@example.test");
        const auto session = registrationWithCodeSent(address);
        QVERIFY(session);
        // The refusal hits the submit, one step later than in the test before: the user has been
        // identified by then. That is why the session now reports a pending completion and refuses
        // another address.
        QVERIFY(server_.setApiFault("/api/experience/submit", 422, R"({"code":"user.missing_profile"})"));
        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode(address))), "LogtoAPIError.invalidProfile");
        QVERIFY(session->needsCompletionConfirmation());
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email("other@example.test"))),
                 "NewWeChatRegistrationError.completionPending");

        const int before = server_.apiRequests().size();
        QCOMPARE(outcomeOf(session->confirmVerificationCode(QString())), "ok");
        // The identification call must be missing here, since the interaction already has its
        // user.
        QCOMPARE(requestsSince(before), (QStringList{"GET /api/experience/interaction", "POST /api/experience/submit"}));
        QCOMPARE(redirects_.size(), 1);
        QCOMPARE(signedInAccount(redirects_.first()).value("primaryEmail").toString(), address);
    }

    void newWeChatAccountUnclearSubmitNeedsFreshProof()
    {
        const QString address = QStringLiteral("new@example.test");
        const auto session = registrationWithCodeSent(address);
        QVERIFY(session);
        // The redirect to go on with would have been in the submit answer. With a 502 in its place
        // there is nothing to complete the sign-in with, so the session asks for a new proof.
        QVERIFY(server_.setApiFault("/api/experience/submit", 502, "Bad Gateway", 1, "text/plain"));
        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode(address))),
                 "NewWeChatRegistrationError.verificationRequired");

        const int before = server_.apiRequests().size();
        // Trying again doesn't help and sends nothing: the session remembers that its submit was
        // unclear. It stays open, though, and the owner is not told of an end.
        QCOMPARE(outcomeOf(session->confirmVerificationCode(QString())), "NewWeChatRegistrationError.verificationRequired");
        QCOMPARE(server_.apiRequests().size(), before);
        QVERIFY(redirects_.isEmpty());
        QVERIFY(!session->isClosed());
    }

    void newWeChatAccountFailedCompletionCloses()
    {
        const QString address = QStringLiteral("new@example.test");
        const auto session = registrationWithCodeSent(address);
        QVERIFY(session);
        // The submit succeeded and the owner's completion fails. An existing account's session
        // would stay open to repeat the completion; this one closes, and the caller sees
        // verificationRequired instead of the network error.
        redirectFailure_ = [] { throw LogtoAPIError::networkError(connectionLost()); };
        QCOMPARE(outcomeOf(session->confirmVerificationCode(server_.lastSentCode(address))),
                 "NewWeChatRegistrationError.verificationRequired");
        QVERIFY(session->isClosed());
        QCOMPARE(cancels_, 1);
    }

    // ---- what a real service cannot stage on demand ----

    // The identification failed on the way back, but the service made the
    // user: the interaction tells.
    void newWeChatAccountIdentificationLostOnTheWay_data()
    {
        QTest::addColumn<bool>("userWasMade");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("user made") << true << "ok";
        QTest::newRow("nothing made") << false << "LogtoAPIError.networkError";
    }
    void newWeChatAccountIdentificationLostOnTheWay()
    {
        QFETCH(bool, userWasMade);
        QFETCH(QString, outcome);
        ScriptedExperience api;
        api.interaction = {LogtoInteractionEvent::register_, std::nullopt};
        auto session = registrationSession(api);
        QCOMPARE(outcomeOf(session->requestVerificationCode(AccountIdentifier::email("a@example.test"))), "ok");
        // Plays an answer lost on its way: the user is set first, if the row says so, and then the
        // call throws. The two rows look alike to the session until it reads the interaction
        // again.
        api.failNext.insert(QStringLiteral("identifyUser"), [&] {
            if (userWasMade) api.interaction.userId = QStringLiteral("made-anyway");
            throw LogtoAPIError::networkError(connectionLost());
        });
        QCOMPARE(outcomeOf(session->confirmVerificationCode("123456")), outcome);
        // The identification is not sent a second time in either row; with a user found in the
        // interaction, the session goes straight on to the submit.
        QCOMPARE(api.calls.count("identifyUser"), 1);
        QCOMPARE(api.calls.contains("submitInteraction"), userWasMade);
        QCOMPARE(session->needsCompletionConfirmation(), userWasMade);
        QCOMPARE(redirects_.size(), userWasMade ? 1 : 0);
    }

    void secondCallWhileOneRunsIsRefused_data() { sessionKinds(); }
    void secondCallWhileOneRunsIsRefused()
    {
        QFETCH(SessionKind, kind);
        ScriptedExperience api;
        const SessionUnderTest session = scripted(kind, api);
        api.hold = QStringLiteral("createVerificationCode");
        // The request runs as far as the held call at once, before anyone waits for the task,
        // which the next check relies on.
        auto first = session.request(AccountIdentifier::email("first@example.test"), {});
        QCOMPARE(api.calls.last(), "createVerificationCode");

        QCOMPARE(outcomeOf(session.request(AccountIdentifier::email("second@example.test"), {})),
                 session.errorType + ".operationInProgress");
        QCOMPARE(outcomeOf(session.confirm("123456", {})), session.errorType + ".operationInProgress");
        // Must come before waiting for `first`, which would otherwise sit in the held call.
        api.release();
        QCOMPARE(outcomeOf(std::move(first)), "ok");
        // The first request's code is the one confirmed.
        QCOMPARE(outcomeOf(session.confirm("123456", {})), "ok");
        // The refused second request did not reach the API, so it cannot have replaced the first
        // one's code.
        QCOMPARE(api.calls.count("createVerificationCode"), 1);
        QCOMPARE(cancels_, 1);
    }

    // However the session ends, its owner is told once.
    void sessionEndTellsOnce_data()
    {
        QTest::addColumn<SessionKind>("kind");
        QTest::addColumn<QString>("ending");
        for (const auto& [kind, name] : {std::pair{SessionKind::existingAccount, "existing account"},
                                         std::pair{SessionKind::newWeChatAccount, "new WeChat account"}}) {
            // Two kinds with four endings each make eight rows.
            for (const char* ending : {"cancel", "cancelled before", "cancelled during", "completed"})
                QTest::addRow("%s, %s", name, ending) << kind << QString::fromLatin1(ending);
        }
    }
    void sessionEndTellsOnce()
    {
        QFETCH(SessionKind, kind);
        QFETCH(QString, ending);
        ScriptedExperience api;
        const SessionUnderTest session = scripted(kind, api);
        const auto email = AccountIdentifier::email("a@example.test");
        Platform::CancellationToken token;
        if (ending == "cancel") {
            session.cancel();
        } else if (ending == "cancelled before") {
            // Cancelled before the call begins. The token does more than fail this one call: the
            // session is closed by it and the owner is told.
            token.cancel();
            QCOMPARE(outcomeOf(session.request(email, token)), "cancelled");
        } else if (ending == "cancelled during") {
            QCOMPARE(outcomeOf(session.request(email, token)), "ok");
            // Set only after the request has succeeded, so that the confirmation stops at its
            // first API call.
            api.hold = QStringLiteral("verifyVerificationCode");
            auto confirming = session.confirm("123456", token);
            // The token comes first, because the held call looks at it once released and then
            // fails with a network error. The session must still report "cancelled", not that
            // error, and must not go on to save the contact.
            token.cancel();
            api.release();
            QCOMPARE(outcomeOf(std::move(confirming)), "cancelled");
            QVERIFY(!api.calls.contains("updateExperienceProfile"));
        } else {
            QCOMPARE(outcomeOf(session.request(email, token)), "ok");
            QCOMPARE(outcomeOf(session.confirm("123456", token)), "ok");
        }
        QVERIFY(session.isClosed());
        QCOMPARE(cancels_, 1);
        // After each of the endings, neither another cancel() nor a refused call may tell the
        // owner again.
        session.cancel();
        QCOMPARE(outcomeOf(session.request(email, {})), session.errorType + ".closed");
        QCOMPARE(outcomeOf(session.confirm("123456", {})), session.errorType + ".closed");
        QCOMPARE(cancels_, 1);
    }

private:
    static inline const QString kWeChatOnly = QStringLiteral("wechat-only");

    static void sessionKinds()
    {
        QTest::addColumn<SessionKind>("kind");
        QTest::newRow("existing account") << SessionKind::existingAccount;
        QTest::newRow("new WeChat account") << SessionKind::newWeChatAccount;
    }

    // The callbacks hold a plain pointer to this object, and the session keeps using `api`, so
    // both have to outlive it. Tests with a scripted API declare it before the session for that
    // reason.
    std::shared_ptr<ExistingAccountContactSession> existingSession(const QString& userId,
                                                                   ExistingAccountContactExperience& api)
    {
        return ExistingAccountContactSession::create(
            userId, api, [this] { return signedInUser_; },
            [this](AccountIdentifier identifier) -> QCoro::Task<> {
                // Noted before a failure can be thrown, so completed_ counts attempts and not
                // successes.
                completed_.append(identifier);
                // takeFirst() removes the failure before it runs, so the next completion meets the
                // next entry or, with none left, succeeds.
                if (!completionFailures_.isEmpty()) completionFailures_.takeFirst()();
                co_return;
            },
            [this] { ++cancels_; });
    }
    std::shared_ptr<ExistingAccountContactSession> existingSession(const QString& userId = kWeChatOnly)
    {
        return existingSession(userId, api());
    }

    // Takes the verification ID as it is at this moment, so openWeChatRegistration() has to run
    // first. Scripted tests skip that; it doesn't matter there, as the scripted identifyUser
    // ignores the ID.
    std::shared_ptr<NewWeChatRegistrationSession> registrationSession(NewWeChatRegistrationExperience& api)
    {
        return NewWeChatRegistrationSession::create(
            weChatVerificationId_, api, [this] { return attemptIsCurrent_; },
            [this](QString redirectTo) -> QCoro::Task<> {
                redirects_.append(redirectTo);
                if (redirectFailure_) redirectFailure_();
                co_return;
            },
            [this] { ++cancels_; });
    }
    std::shared_ptr<NewWeChatRegistrationSession> registrationSession() { return registrationSession(api()); }

    // A session of the WeChat-only account, identified, with a code sent to
    // `address`; none when the service refused any of it.
    std::shared_ptr<ExistingAccountContactSession> existingSessionWithCodeSent(const QString& address)
    {
        // Callers must check for null with QVERIFY before using the session.
        if (!signInWithWeChatOnlyAccount()) return nullptr;
        auto session = existingSession();
        session->setIdentified(true);
        return codeSent(session, address) ? session : nullptr;
    }

    // A registration of a new WeChat identity with a code sent to `address`.
    std::shared_ptr<NewWeChatRegistrationSession> registrationWithCodeSent(const QString& address)
    {
        if (!openWeChatRegistration()) return nullptr;
        auto session = registrationSession();
        return codeSent(session, address) ? session : nullptr;
    }

    // A template because the same request is made on two different session classes; each only has
    // to offer requestVerificationCode.
    template <typename Session>
    static bool codeSent(const std::shared_ptr<Session>& session, const QString& address)
    {
        return outcomeOf(session->requestVerificationCode(AccountIdentifier::email(address))) == "ok";
    }

    SessionUnderTest scripted(SessionKind kind, ScriptedExperience& api)
    {
        if (kind == SessionKind::existingAccount) {
            // An existing account's interaction has its user from the start; a new account's gets
            // one only through identifyUser.
            api.interaction = {LogtoInteractionEvent::signIn, kWeChatOnly};
            auto session = existingSession(kWeChatOnly, api);
            session->setIdentified(true);
            return {[session](auto identifier, auto token) { return session->requestVerificationCode(identifier, token); },
                    [session](auto code, auto token) { return session->confirmVerificationCode(code, token); },
                    [session] { session->cancel(); }, [session] { return session->isClosed(); },
                    QStringLiteral("ExistingAccountContactError"), session};
        }
        api.interaction = {LogtoInteractionEvent::register_, std::nullopt};
        // Makes the next getInteraction report a user, as after a real account creation. It refers
        // to `api` itself, which is why the object must stay where it is.
        api.onIdentified = [&api] { api.interaction.userId = QStringLiteral("new-user"); };
        auto session = registrationSession(api);
        return {[session](auto identifier, auto token) { return session->requestVerificationCode(identifier, token); },
                [session](auto code, auto token) { return session->confirmVerificationCode(code, token); },
                [session] { session->cancel(); }, [session] { return session->isClosed(); },
                QStringLiteral("NewWeChatRegistrationError"), session};
    }

    // A sign-in interaction with a verified WeChat proof for `socialUserId`.
    bool openWithWeChatProof(const QString& socialUserId)
    {
        const QString code = "code-" + socialUserId;
        // The service has to know the code, and whom it stands for, before verifySocial presents
        // it. For wx-old the code is "code-wx-old".
        if (!server_.setSocialCode(code, socialUserId)) return false;
        if (!signInSession_->openInteraction()) return false;
        // Opened as a sign-in for both kinds of session; a registration is switched over only
        // after the WeChat proof was verified.
        Platform::waitFor(api().initInteraction(LogtoInteractionEvent::signIn));
        weChatVerificationId_ =
            Platform::waitFor(api().verifySocial(server_.socialConnectorId(), {{QStringLiteral("code"), code}}));
        return !weChatVerificationId_.isEmpty();
    }

    // An account known only by its WeChat identity, identified in the
    // interaction as the signed-in user.
    bool signInWithWeChatOnlyAccount()
    {
        const QJsonObject identities{{server_.socialTarget(), QJsonObject{{"userId", "wx-old"}}}};
        if (server_.addUser({{"id", kWeChatOnly}, {"identities", identities}}).isEmpty()) return false;
        if (!openWithWeChatProof(QStringLiteral("wx-old"))) return false;
        // The user is found by the WeChat proof alone, and the interaction is then read back to
        // make sure that it is this account and no other.
        Platform::waitFor(api().identifyUser(weChatVerificationId_, std::nullopt));
        return Platform::waitFor(api().getInteraction()).userId == kWeChatOnly;
    }

    // A new WeChat identity in an interaction switched to registration.
    bool openWeChatRegistration()
    {
        if (!openWithWeChatProof(QStringLiteral("wx-new"))) return false;
        Platform::waitFor(api().updateInteractionEvent(LogtoInteractionEvent::register_));
        return true;
    }

    // The account the sign-in completion reaches from the submit address:
    // the callback's code exchanged, the ID token's subject looked up.
    QJsonObject signedInAccount(const QString& redirectTo)
    {
        const QUrl callback = signInSession_->follow(redirectTo);
        // An empty object makes the caller's comparison fail with a readable value when the
        // redirects did not end at the callback.
        if (callback.path() != QStringLiteral("/callback/default")) return {};
        const auto tokens = Platform::waitFor(signInSession_->signIn()->handleCallback(callback));
        // The ID token is dereferenced without a check, so the sign-in has to be one that returns
        // it.
        return server_.user(LogtoCore::decodeIdToken(*tokens.idToken).sub);
    }

    // `index` is the request count taken before the step under test. With 7 requests before, the
    // list starts at entry 7, the first new one, and is empty if nothing was sent.
    QStringList requestsSince(int index)
    {
        QStringList result;
        const QJsonArray all = server_.apiRequests();
        for (qsizetype i = index; i < all.size(); ++i) {
            const QJsonObject request = all.at(i).toObject();
            result << request.value("method").toString() + " " + request.value("path").toString();
        }
        return result;
    }

    LogtoExperienceAPI& api() { return signInSession_->api(); }

    IdentityServerFixture server_;
    // Built on server_ and therefore declared after it: members are destroyed in reverse order, so
    // the server is still there when this goes.
    std::unique_ptr<ExperienceSession> signInSession_;
    QString weChatVerificationId_;

    // Read through the callback at each check, so a test can change the signed-in user under a
    // session that already exists. attemptIsCurrent_ does the same for registrations.
    std::optional<QString> signedInUser_;
    bool attemptIsCurrent_ = true;
    // How often a session told its owner that it ended, by success, cancelling or a failed
    // completion. Sessions of both kinds count here.
    int cancels_ = 0;
    QList<AccountIdentifier> completed_;
    QList<std::function<void()>> completionFailures_;
    QStringList redirects_;
    // Unlike completionFailures_ this is not used up: it fails each completion until init() clears
    // it.
    std::function<void()> redirectFailure_;
};

ZARN_TEST_GUILESS_MAIN(ContactSessionsTest)
#include "tst_ContactSessions.moc"
