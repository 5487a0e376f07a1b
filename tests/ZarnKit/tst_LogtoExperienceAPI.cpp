// The sign-in experience API client against the local identity service, in an
// interaction that the identity client's sign-in start opened in the same
// sign-in session.
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/Auth/Logto/LogtoAuthSession.h"
#include "ZarnKit/Auth/Logto/LogtoClient.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"
#include "ZarnKit/Auth/Logto/LogtoExperienceAPI.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Await.h"
#include "Platform/Json.h"
#include "Platform/Keychain.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityServerFixture.h"
#include "tests/support/LogtoAPITesting.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;
using Kind = LogtoAPIError::Kind;
using Call = std::function<QCoro::Task<>(LogtoExperienceAPI&)>;

// Test data columns store their values through Qt's meta-type system, so both types declared here
// can be named in addColumn and QFETCH. Kind is only an alias of LogtoAPIError::Kind, so the
// second declaration covers the columns written with either name.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(LogtoAPIError::Kind)

namespace {

// The three identifiers serve as accounts the service already knows: signing in with alice's or
// bob's code ends with the user id "alice" or "bob". A test that needs an unknown identifier
// spells out its own.
const LogtoIdentifier kAlice{LogtoIdentifierType::email, QStringLiteral("alice@example.test")};
const LogtoIdentifier kBob{LogtoIdentifierType::phone, QStringLiteral("+15550100002")};
// The same number as kBob without its "+". The limits on guesses and on code requests must treat
// the two as one identifier, so tests switch between them to show that changing the form earns no
// extra attempts.
const LogtoIdentifier kBobWithoutPlus{LogtoIdentifierType::phone, QStringLiteral("15550100002")};
// The longest wait the service puts between an identifier's wrong codes.
constexpr qint64 kLongestDelayMs = 60 * 1000;

// A telephone number ("+" or a digit first) or else an address.
LogtoIdentifier identifierOf(const QString& value)
{
    const bool phone = value.startsWith(u'+') || (!value.isEmpty() && value.front().isDigit());
    return {phone ? LogtoIdentifierType::phone : LogtoIdentifierType::email, value};
}

// A code record of `identifier` and the code sent for it.
struct SentCode {
    // The identifier is kept in the form the code was requested with, because the same form is
    // sent again with the verification call. An empty `code` marks a failed preparation, which
    // callers check before they use the other fields.
    LogtoIdentifier identifier;
    QString verificationId;
    QString code;
};

}  // namespace

// Each test drives one interaction through api_, whose requests share the cookie jar of session_
// with the sign-in start made by client_. That shared jar is what ties the API calls to the
// interaction, so openInteraction() comes before any call that needs the service to hold one.
// Tests that script the answers, or expect no request at all, leave it out. The private helpers
// send codes, guess them wrongly and classify the refusals.
class LogtoExperienceAPITest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The in-memory backend goes in before the client is built, so what the tests store stays
        // out of the system's keychain and ends with the process.
        Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
        QVERIFY2(server_.start(), qPrintable(server_.failure()));
        // Built once for all tests, and only after start(), since both the address and the client
        // id are read from the running server. If start() fails, QVERIFY2 returns first and Qt
        // Test runs none of the test functions.
        client_ = std::make_unique<LogtoClient>(LogtoConfig(server_.baseUrl().toString(), server_.clientId()));
    }

    void init()
    {
        // Qt Test calls init() before every data row as well as before every plain test, so each
        // row starts from a reset server and an empty cookie jar. Counts of wrong codes or sent
        // codes built up by one row must not reach the next.
        QVERIFY(server_.reset());
        newSession();
    }


    void requestsAsTheServiceReceivesThem_data()
    {
        // Each row holds the call as a function of the client, not as a finished request, so the
        // test can build the client with the row's base address first. Calls that yield a value
        // are wrapped in discard() to fit the one signature without a result.
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        // The path is compared with its percent escapes still in place. A decoded path would hide
        // whether a "/" inside a connector id was sent as a separator or as %2F.
        QTest::addColumn<QString>("rawPath");
        // Empty: no "Content-Type" at all.
        QTest::addColumn<QString>("contentType");
        // Null: no body at all.
        QTest::addColumn<QJsonValue>("body");
        // With the slash the base already ends where "/api/experience/..." begins. Both
        // getInteraction rows expect the same path, so a doubled "//" from plain joining would
        // fail the second one.
        QTest::addColumn<bool>("baseEndsInSlash");

        const QString json = QStringLiteral("application/json");
        // Captured by value in the row that uses it, because the lambda runs in the test function,
        // after this data function has returned and its locals are gone.
        const auto verify = LogtoVerifyVerificationCodeRequest{kAlice, QStringLiteral("v1"), QStringLiteral("123456")};
        QTest::newRow("getInteraction") << Call([](auto& api) { return discard(api.getInteraction()); })
                                        << "GET" << "/api/experience/interaction" << QString() << QJsonValue() << false;
        QTest::newRow("getInteraction, base ending in a slash")
            << Call([](auto& api) { return discard(api.getInteraction()); }) << "GET" << "/api/experience/interaction"
            << QString() << QJsonValue() << true;
        // The optional token must be absent from the body, not sent as null or as an empty string:
        // the comparison is with the whole object, so an extra member fails the row.
        QTest::newRow("initInteraction without captcha")
            << Call([](auto& api) { return api.initInteraction(LogtoInteractionEvent::signIn); }) << "PUT"
            << "/api/experience" << json << QJsonValue(parsed(R"({"interactionEvent":"SignIn"})")) << false;
        QTest::newRow("initInteraction with captcha")
            << Call([](auto& api) { return api.initInteraction(LogtoInteractionEvent::register_, QStringLiteral("t")); })
            << "PUT" << "/api/experience" << json
            << QJsonValue(parsed(R"({"interactionEvent":"Register","captchaToken":"t"})")) << false;
        QTest::newRow("updateInteractionEvent")
            << Call([](auto& api) { return api.updateInteractionEvent(LogtoInteractionEvent::forgotPassword); })
            << "PUT" << "/api/experience/interaction-event" << json
            << QJsonValue(parsed(R"({"interactionEvent":"ForgotPassword"})")) << false;
        QTest::newRow("createVerificationCode for a phone")
            << Call([](auto& api) {
                   return discard(api.createVerificationCode({LogtoIdentifierType::phone, QStringLiteral("15550100002")},
                                                             LogtoInteractionEvent::signIn));
               })
            << "POST" << "/api/experience/verification/verification-code" << json
            << QJsonValue(parsed(
                   R"({"identifier":{"type":"phone","value":"15550100002"},"interactionEvent":"SignIn"})"))
            << false;
        QTest::newRow("verifyVerificationCode")
            << Call([verify](auto& api) { return discard(api.verifyVerificationCode(verify)); }) << "POST"
            << "/api/experience/verification/verification-code/verify" << json
            << QJsonValue(parsed(R"({"identifier":{"type":"email","value":"alice@example.test"},)"
                                 R"("verificationId":"v1","code":"123456"})"))
            << false;
        QTest::newRow("updateExperienceProfile")
            << Call([](auto& api) { return api.updateExperienceProfile(LogtoIdentifierType::email, QStringLiteral("v1")); })
            << "POST" << "/api/experience/profile" << json
            << QJsonValue(parsed(R"({"type":"email","verificationId":"v1"})")) << false;
        // An empty object is still a body. The row expects "{}" to arrive, unlike the rows with a
        // default QJsonValue, which is null and stands for no body.
        QTest::newRow("identifyUser with nothing")
            << Call([](auto& api) { return api.identifyUser(std::nullopt, std::nullopt); }) << "POST"
            << "/api/experience/identification" << json << QJsonValue(QJsonObject()) << false;
        // An explicit false has to be sent, whereas std::nullopt in the row before leaves the
        // member out. Treating false like "not given" would pass that row and fail this one.
        QTest::newRow("identifyUser with false")
            << Call([](auto& api) { return api.identifyUser(QStringLiteral("v1"), false); }) << "POST"
            << "/api/experience/identification" << json
            << QJsonValue(parsed(R"({"verificationId":"v1","linkSocialIdentity":false})")) << false;
        // The empty map must still appear as "connectorData":{}, while the verification id that
        // was not passed is left out entirely.
        QTest::newRow("verifySocial with empty data")
            << Call([](auto& api) { return discard(api.verifySocial(QStringLiteral("zarn-test-social"), {})); })
            << "POST" << "/api/experience/verification/social/zarn-test-social/verify" << json
            << QJsonValue(parsed(R"({"connectorData":{}})")) << false;
        // The id stays one segment: its "/" cannot reach another endpoint.
        QTest::newRow("verifySocial with a slash in the connector id")
            << Call([](auto& api) {
                   return discard(api.verifySocial(QStringLiteral("a/../b c"), {{QStringLiteral("code"), QStringLiteral("x")}},
                                                   QStringLiteral("v1")));
               })
            << "POST" << "/api/experience/verification/social/a%2F..%2Fb%20c/verify" << json
            << QJsonValue(parsed(R"({"connectorData":{"code":"x"},"verificationId":"v1"})")) << false;
        // A request without a body that still carries the JSON content type, unlike
        // getInteraction, which has neither.
        QTest::newRow("submitInteraction") << Call([](auto& api) { return discard(api.submitInteraction()); })
                                           << "POST" << "/api/experience/submit" << json << QJsonValue() << false;
    }

    void requestsAsTheServiceReceivesThem()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, rawPath);
        QFETCH(QString, contentType);
        QFETCH(QJsonValue, body);
        QFETCH(bool, baseEndsInSlash);
        QVERIFY(openInteraction());
        // A client of its own instead of api_, because the base address varies by row. It uses the
        // same session_, so it sends the cookie that openInteraction() just obtained.
        LogtoExperienceAPI api(QUrl(server_.baseUrl().toString() + (baseEndsInSlash ? "/" : "")), *session_);

        // Only the service's refusals are swallowed. Any other exception, such as the client's own
        // error for an unusable connector id, still ends the test as a failure, since then no
        // request may have been sent.
        try {
            Platform::waitFor(call(api));
        } catch (const LogtoAPIError&) {
            // Only the request matters here; most have nothing to act on.
        }

        // Checked from what the server recorded, so headers added by the network layer on the way
        // count too. Header names are looked up in lower case.
        const QJsonObject request = server_.lastApiRequest();
        QCOMPARE(request.value("method").toString(), method);
        QCOMPARE(request.value("rawPath").toString(), rawPath);
        const QJsonObject headers = request.value("headers").toObject();
        QCOMPARE(headers.value("content-type").toString(), contentType);
        QVERIFY2(headers.value("cookie").toString().contains("zarn_interaction="), "the interaction cookie rides along");
        // The experience calls are tied to the user by the cookie alone. Both checks ask for the
        // header to be absent, which an empty value would not satisfy.
        QVERIFY(!headers.contains("authorization"));
        QVERIFY(!headers.contains("accept"));
        // The parsed "json" is compared, not the text, so the order of members and the spacing do
        // not matter. The branch for no body compares raw text, where a missing and an empty
        // string are equal.
        if (body.isNull())
            QCOMPARE(request.value("body").toString(), QString());
        else
            QCOMPARE(request.value("json"), body);
    }

    // Guessing a one-time code: after five wrong attempts the code is void,
    // and the right code is refused as a wrong one.
    void aCodeIsVoidAfterFiveWrongAttempts()
    {
        // The two limits overlap here: five wrong attempts void one code, while wrong codes in a
        // row delay the identifier over all its codes. The test has to keep the delay out of the
        // way to see the first limit by itself.
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        const auto [verificationId, code] = sendCode(kAlice);
        // Four attempts, one below the limit. From the fourth on, guesses are held back by the
        // delay, and guessWrong() moves the service's clock on and repeats them, so all four are
        // really checked against the code.
        QVERIFY(guessWrong(kAlice, verificationId, code, 4));
        // Four wrong attempts leave the code usable, once the wait that eight
        // wrong codes in a row earn has passed.
        const auto [second, secondCode] = sendCode(kAlice);
        QVERIFY(guessWrong(kAlice, second, secondCode, 4));
        // Eight wrong codes in a row earn 32 seconds (1, 2, 4, 8, 16 and 32 for the third to the
        // eighth). Moving on by the longest wait covers that without repeating the sum here.
        QVERIFY2(server_.advanceApiClock(kLongestDelayMs), qPrintable(server_.failure()));
        // The right code for the second record also ends the run of wrong codes. Without this
        // success the fifth guess at the first code, just below, would be the ninth in a row and
        // would earn a minute's wait, and the right code after it would be refused as too soon,
        // not as wrong.
        QVERIFY(!refusalOf(kAlice, second, secondCode));

        // The guesses start again from 000000, so this one repeats an earlier wrong code. It still
        // counts as the fifth attempt on the first record.
        QVERIFY(guessWrong(kAlice, verificationId, code, 1));
        QVERIFY(isWrongCode(refusalOf(kAlice, verificationId, code)));
        // The voided record never became verified, so it cannot identify anyone, even though the
        // right code was presented for it.
        QCOMPARE(apiFailureOf(api_->identifyUser(verificationId, true)).kind(), Kind::verificationFailed);
    }

    // Wrong codes in a row slow an identifier's guesses down, over all its
    // codes and whichever form it takes: after the first three each attempt
    // waits a delay that doubles from a second up to a minute. An attempt
    // before its time is refused unchecked, saying how long to wait, and the
    // code stays usable: the right code signs in once the wait has passed.
    // Other identifiers are not held up.
    void wrongCodesSlowDownTheNextAttempt_data()
    {
        QTest::addColumn<int>("wrongCodes");
        // The wait after n wrong codes is 2^(n-3) seconds from the third on, capped at 60. Three
        // give 1, four give 2, six give 8; nine would give 64 and are cut to 60, and fourteen stay
        // there.
        QTest::addColumn<qint64>("delayMs");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("one") << 1 << qint64(0) << QString();
        // The texts are compared in full, which also pins the singular "1 second" against "2
        // seconds" in the next row.
        QTest::newRow("three") << 3 << qint64(1000) << "Too many wrong codes. Try again in 1 second.";
        QTest::newRow("four") << 4 << qint64(2000) << "Too many wrong codes. Try again in 2 seconds.";
        QTest::newRow("six") << 6 << qint64(8000) << "Too many wrong codes. Try again in 8 seconds.";
        QTest::newRow("nine") << 9 << qint64(60000) << "Too many wrong codes. Try again in 60 seconds.";
        QTest::newRow("fourteen") << 14 << qint64(60000) << "Too many wrong codes. Try again in 60 seconds.";
    }

    void wrongCodesSlowDownTheNextAttempt()
    {
        QFETCH(int, wrongCodes);
        QFETCH(qint64, delayMs);
        QFETCH(QString, refusal);
        // The clock is stopped before the first wrong code, so the time the requests take does not
        // eat into the wait. Only then can the test tell one millisecond before the end from the
        // end itself.
        QVERIFY2(server_.stopApiClock(), qPrintable(server_.failure()));
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        const SentCode bob = wrongCodesInARow(wrongCodes);
        QVERIFY(!bob.code.isEmpty());

        // Alice's code is sent and accepted while bob is still waiting, in the same interaction.
        // This shows that the delay belongs to the identifier and not to the cookie or to the
        // service as a whole.
        const auto [alices, alicesCode] = sendCode(kAlice);
        QVERIFY(!refusalOf(kAlice, alices, alicesCode));

        if (delayMs > 0) {
            // The right code is used for the early attempts on purpose. If the service checked it
            // before looking at the delay, it would be accepted here.
            const std::optional<LogtoAPIError> early = refusalOf(bob.identifier, bob.verificationId, bob.code);
            QVERIFY(isTooSoon(early, "verification_code.too_many_attempts"));
            QCOMPARE(early->localizedDescription(), refusal);
            // Stops one millisecond short: for six wrong codes the clock moves by 7999 ms, the
            // attempt is refused again, and 1 ms more lets it through. That the total is exactly
            // the first delay also shows that refused early attempts neither count as wrong codes
            // nor extend the wait.
            QVERIFY2(server_.advanceApiClock(delayMs - 1), qPrintable(server_.failure()));
            QVERIFY(isTooSoon(refusalOf(bob.identifier, bob.verificationId, bob.code), "verification_code.too_many_attempts"));
            QVERIFY2(server_.advanceApiClock(1), qPrintable(server_.failure()));
        }
        QVERIFY(!refusalOf(bob.identifier, bob.verificationId, bob.code));
        // Alice's record is verified in this interaction too. The record id passed here decides
        // who signs in, so the user must come out as bob.
        Platform::waitFor(api_->identifyUser(bob.verificationId, true));
        QCOMPARE(Platform::waitFor(api_->getInteraction()).userId, std::optional(QStringLiteral("bob")));
    }

    // The right code, or an hour without a wrong one, starts the count
    // afresh: three wrong codes are again answered at once.
    void theCountOfWrongCodesStartsAfresh_data()
    {
        QTest::addColumn<bool>("rightCode");
        QTest::newRow("after the right code") << true;
        QTest::newRow("an hour after the last wrong code") << false;
    }

    void theCountOfWrongCodesStartsAfresh()
    {
        QFETCH(bool, rightCode);
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        // Nine wrong codes put the wait at its longest, so a count that was merely lowered, not
        // cleared, would show in the guesses that follow.
        const SentCode bob = wrongCodesInARow(9);
        QVERIFY(!bob.code.isEmpty());
        if (rightCode) {
            // The right code is accepted only once the minute after the ninth wrong code is over.
            // The other branch sends no code and relies on the hour alone.
            QVERIFY2(server_.advanceApiClock(kLongestDelayMs), qPrintable(server_.failure()));
            QVERIFY(!refusalOf(bob.identifier, bob.verificationId, bob.code));
        } else {
            QVERIFY2(server_.advanceApiClock(60 * 60 * 1000), qPrintable(server_.failure()));
        }

        // Bob has been sent three codes already, for guesses 1 to 4, 5 to 8 and 9. Both branches
        // have moved the clock on by at least a minute, so this fourth request is not stopped by
        // the limit on sent codes.
        const auto [fresh, freshCode] = sendCode(kBob);
        // With answeredAtOnce a held-back guess is a failure instead of a reason to advance the
        // clock. A count still at nine would hold back the second guess at the latest, because the
        // first would earn a new wait.
        QVERIFY(guessWrong(kBob, fresh, freshCode, 3, Turn::answeredAtOnce));
        // The third wrong code earns the one-second wait again, so the right code sent directly
        // after it comes too soon. The count was cleared, not switched off.
        QVERIFY(isTooSoon(refusalOf(kBob, fresh, freshCode), "verification_code.too_many_attempts"));
    }

    // An identifier is sent at most three codes a minute, whichever form it
    // takes, and the service sends at most thirty a minute in all. A request
    // over the limit is refused, saying when to come back, and sends nothing.
    void codeRequestsAreLimitedPerMinute_data()
    {
        QTest::addColumn<QStringList>("accepted");
        QTest::addColumn<QString>("refused");
        // Empty: every identifier waits.
        QTest::addColumn<QString>("notHeldUp");
        // Three requests alternate between the two forms of bob's number, and the fourth is
        // refused. Counted separately, the forms would stand at two and one and the fourth request
        // would pass.
        QTest::newRow("one identifier") << QStringList{kBob.value, kBobWithoutPlus.value, kBob.value}
                                        << kBobWithoutPlus.value << kAlice.value;
        QStringList many;
        // Thirty different addresses, user0 to user29, one code each. None comes near its own
        // limit of three, so the refusal of user30 can only come from the total.
        for (int i = 0; i < 30; ++i) many << QStringLiteral("user%1@example.test").arg(i);
        QTest::newRow("the whole service") << many << QStringLiteral("user30@example.test") << QString();
    }

    void codeRequestsAreLimitedPerMinute()
    {
        QFETCH(QStringList, accepted);
        QFETCH(QString, refused);
        QFETCH(QString, notHeldUp);
        // With the clock stopped all the accepted requests fall on the same instant. The wait
        // named in the refusal is then the full 60 seconds, and the test can compare the exact
        // text.
        QVERIFY2(server_.stopApiClock(), qPrintable(server_.failure()));
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        for (const QString& value : accepted) QVERIFY(!sendCode(identifierOf(value)).second.isEmpty());

        // Taken before the refused request and compared after it, since an error answer alone
        // would not prove that no code went out.
        const qsizetype sent = server_.sentCodes().size();
        const LogtoAPIError refusal =
            apiFailureOf(discard(api_->createVerificationCode(identifierOf(refused), LogtoInteractionEvent::signIn)));
        QVERIFY(isTooSoon(refusal, "verification_code.too_many_requests"));
        QCOMPARE(refusal.localizedDescription(), QStringLiteral("Too many codes requested. Try again in 60 seconds."));
        QCOMPARE(server_.sentCodes().size(), sent);
        if (!notHeldUp.isEmpty()) QVERIFY(!sendCode(identifierOf(notHeldUp)).second.isEmpty());

        QVERIFY2(server_.advanceApiClock(60 * 1000), qPrintable(server_.failure()));
        // The identifier that was refused gets its code once the minute is over, so the refusal
        // left nothing behind that keeps blocking it.
        QVERIFY(!sendCode(identifierOf(refused)).second.isEmpty());
    }

    void unusableConnectorIdIsRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("connectorId");
        // An empty id would leave an empty path segment. "." and ".." are dot segments, which URL
        // handling may resolve away, and percent-encoding does not protect them because a dot is
        // an unreserved character. These ids therefore have to be refused, where a "/" can simply
        // be escaped.
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
    }

    void unusableConnectorIdIsRefusedBeforeSending()
    {
        QFETCH(QString, connectorId);
        // No interaction is opened, as nothing may reach the service. The refusal is the client's
        // own sign-in error type and not a LogtoAPIError, so the handler also checks which family
        // the error belongs to.
        try {
            Platform::waitFor(api_->verifySocial(connectorId, {{QStringLiteral("code"), QStringLiteral("x")}}));
            QFAIL("an unusable connector id was sent");
        } catch (const LogtoError<LogtoClientErrorTypes::SignIn>& error) {
            QCOMPARE(error.type(), LogtoClientErrorTypes::SignIn::missingConnectorId);
        }
        // The error alone could also be raised after sending. The server's empty request log shows
        // that it came first.
        QVERIFY(server_.apiRequests().isEmpty());
    }

    void oneTimeCodeSignIn()
    {
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        auto interaction = Platform::waitFor(api_->getInteraction());
        QCOMPARE(interaction.interactionEvent, LogtoInteractionEvent::signIn);
        // The interaction exists but nobody is identified yet. The same field is read again after
        // identifyUser(), where it names the user.
        QCOMPARE(interaction.userId, std::nullopt);

        const QString verificationId =
            Platform::waitFor(api_->createVerificationCode(kAlice, LogtoInteractionEvent::signIn));
        // Read from the server's record of sent codes, in place of a mailbox. An empty result
        // means that no code was found for the address.
        const QString code = server_.lastSentCode(kAlice.value);
        QVERIFY2(!code.isEmpty(), qPrintable(server_.failure()));

        // A wrong code is the service's own refusal; the record stays unverified.
        const LogtoAPIError wrong = apiFailureOf(
            discard(api_->verifyVerificationCode({kAlice, verificationId, code == "000000" ? "111111" : "000000"})));
        // The kind and status come before response(), which is dereferenced on the next line and
        // needs a parsed refusal to be there. The wrong code above is chosen against the real one,
        // so it stays wrong even if the service happened to send 000000.
        QCOMPARE(wrong.kind(), Kind::serverError);
        QCOMPARE(wrong.status(), 400);
        QCOMPARE(wrong.response()->code, QStringLiteral("verification_code.code_mismatch"));
        QCOMPARE(apiFailureOf(api_->identifyUser(verificationId, true)).kind(), Kind::verificationFailed);

        // Verification answers with the id of the same record. The wrong attempt before it did not
        // use the record up.
        QCOMPARE(Platform::waitFor(api_->verifyVerificationCode({kAlice, verificationId, code})), verificationId);

        // An address without an account is not identified.
        const LogtoIdentifier stranger{LogtoIdentifierType::email, QStringLiteral("nobody@example.test")};
        const QString strangerId =
            Platform::waitFor(api_->createVerificationCode(stranger, LogtoInteractionEvent::signIn));
        Platform::waitFor(api_->verifyVerificationCode({stranger, strangerId, server_.lastSentCode(stranger.value)}));
        // The stranger's code was right, so the record is verified and only the missing account is
        // reported. The failure leaves the interaction usable: alice's record, verified earlier,
        // identifies her next.
        QCOMPARE(apiFailureOf(api_->identifyUser(strangerId, true)).kind(), Kind::userNotFound);

        Platform::waitFor(api_->identifyUser(verificationId, true));
        interaction = Platform::waitFor(api_->getInteraction());
        QCOMPARE(interaction.userId, std::optional(QStringLiteral("alice")));

        // Submitting yields an address, not tokens. Following it in the same session carries the
        // cookies along and ends at the client's redirect address with the authorization code in
        // its query.
        const QUrl callback = followRedirect(Platform::waitFor(api_->submitInteraction()));
        QCOMPARE(callback.path(), QStringLiteral("/callback/default"));
        const QUrlQuery query(callback);
        QVERIFY(!query.queryItemValue("code").isEmpty());
        // The state must be the one the sign-in start created, which links this callback to
        // signIn_.
        QCOMPARE(query.queryItemValue("state"), signIn_->state());
        // The code is alice's: the sign-in session exchanges it.
        const auto tokens = Platform::waitFor(signIn_->handleCallback(callback));
        // The subject of the ID token closes the circle: the user identified through the
        // experience API is the one the identity client ends up with.
        QCOMPARE(LogtoCore::decodeIdToken(*tokens.idToken).sub, QStringLiteral("alice"));
    }

    void unknownIdentifierRegisters()
    {
        const LogtoIdentifier phone{LogtoIdentifierType::phone, QStringLiteral("15550109999")};
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        const QString verificationId = Platform::waitFor(api_->createVerificationCode(phone, LogtoInteractionEvent::signIn));
        Platform::waitFor(api_->verifyVerificationCode({phone, verificationId, server_.lastSentCode(phone.value)}));
        // In a sign-in an unknown phone is refused even with a verified code. This refusal is the
        // point where a caller can turn to registration.
        QCOMPARE(apiFailureOf(api_->identifyUser(verificationId, true)).kind(), Kind::userNotFound);

        // Only the event changes. The record verified during the sign-in stays valid, so the same
        // id registers the phone without a second code.
        Platform::waitFor(api_->updateInteractionEvent(LogtoInteractionEvent::register_));
        Platform::waitFor(api_->identifyUser(verificationId, true));  // answered 201: the account is made
        const auto interaction = Platform::waitFor(api_->getInteraction());
        QCOMPARE(interaction.interactionEvent, LogtoInteractionEvent::register_);
        QVERIFY(interaction.userId);
        QCOMPARE(followRedirect(Platform::waitFor(api_->submitInteraction())).path(), QStringLiteral("/callback/default"));
        // The account holds the phone exactly as it was verified, without a "+". It is looked up
        // by the id the interaction reported, since a new account's id is not known beforehand.
        QCOMPARE(server_.user(*interaction.userId).value("primaryPhone").toString(), phone.value);
    }

    // What the contact sessions do: a new social identity registers once a
    // verified contact sits in the profile; an existing social account without
    // a contact gets one inside its sign-in.
    void socialIdentityRegistersAndCompletesContacts()
    {
        // Ties the authorization code "code-new" to the social user "wx-new", so that
        // verifySocial() with this code yields that identity without a real social service.
        QVERIFY(server_.setSocialCode(QStringLiteral("code-new"), QStringLiteral("wx-new"), {{"nickname", "New"}}));
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        const QString social = Platform::waitFor(
            api_->verifySocial(server_.socialConnectorId(), {{QStringLiteral("code"), QStringLiteral("code-new")}}));
        // The social identity is verified but belongs to no account. After the switch to
        // registration the same call fails differently, because an account without a contact may
        // not be created: first userNotFound, then missingProfile.
        QCOMPARE(apiFailureOf(api_->identifyUser(social, std::nullopt)).kind(), Kind::userNotFound);
        Platform::waitFor(api_->updateInteractionEvent(LogtoInteractionEvent::register_));
        QCOMPARE(apiFailureOf(api_->identifyUser(social, std::nullopt)).kind(), Kind::missingProfile);

        const LogtoIdentifier email{LogtoIdentifierType::email, QStringLiteral("new@example.test")};
        QString verificationId = Platform::waitFor(api_->createVerificationCode(email, LogtoInteractionEvent::register_));
        verificationId = Platform::waitFor(
            api_->verifyVerificationCode({email, verificationId, server_.lastSentCode(email.value)}));
        // The contact must be verified and in the profile before identifyUser() is repeated. The
        // social record id is the same one that failed above; only the profile has changed.
        Platform::waitFor(api_->updateExperienceProfile(LogtoIdentifierType::email, verificationId));
        Platform::waitFor(api_->identifyUser(social, std::nullopt));
        const QString newUser = *Platform::waitFor(api_->getInteraction()).userId;
        QCOMPARE(followRedirect(Platform::waitFor(api_->submitInteraction())).path(), QStringLiteral("/callback/default"));
        const QJsonObject created = server_.user(newUser);
        QCOMPARE(created.value("primaryEmail").toString(), email.value);
        // Identities are stored under the connector's target, which is a different value from the
        // connector id used in the request path.
        QCOMPARE(created.value("identities").toObject().value(server_.socialTarget()).toObject().value("userId").toString(),
                 QStringLiteral("wx-new"));

        // An existing account known only by its social identity.
        const QJsonObject identities{{server_.socialTarget(), QJsonObject{{"userId", "wx-old"}}}};
        QVERIFY(!server_.addUser({{"id", "wechat-only"}, {"identities", identities}}).isEmpty());
        QVERIFY(server_.setSocialCode(QStringLiteral("code-old"), QStringLiteral("wx-old")));
        // The first sign-in is complete, so the second account starts with a fresh cookie jar and
        // an interaction of its own instead of inheriting the first one's cookies.
        newSession();
        QVERIFY(openInteraction());
        Platform::waitFor(api_->initInteraction(LogtoInteractionEvent::signIn));
        const QString oldSocial = Platform::waitFor(
            api_->verifySocial(server_.socialConnectorId(), {{QStringLiteral("code"), QStringLiteral("code-old")}}));
        // Nothing to add to before the user is known.
        QCOMPARE(apiFailureOf(api_->updateExperienceProfile(LogtoIdentifierType::phone, oldSocial)).kind(),
                 Kind::userNotIdentified);
        // This user exists, so a sign-in identifies it directly from the social record. Only
        // afterwards can a contact be added, the reverse of the registration above, where the
        // profile came first.
        Platform::waitFor(api_->identifyUser(oldSocial, std::nullopt));
        QCOMPARE(Platform::waitFor(api_->getInteraction()).userId, std::optional(QStringLiteral("wechat-only")));

        const LogtoIdentifier taken{LogtoIdentifierType::phone, QStringLiteral("15550100001")};  // alice's
        const LogtoIdentifier phone{LogtoIdentifierType::phone, QStringLiteral("15550107777")};
        // The order matters to what follows. After the loop `verificationId` holds the record of
        // the free phone, the last one verified, and the taken phone's record is the last but one
        // among the sent codes.
        for (const LogtoIdentifier& identifier : {taken, phone}) {
            const QString id = Platform::waitFor(api_->createVerificationCode(identifier, LogtoInteractionEvent::signIn));
            verificationId = Platform::waitFor(
                api_->verifyVerificationCode({identifier, id, server_.lastSentCode(identifier.value)}));
        }
        // The loop keeps only the last id, so the taken phone's is fetched from the server's log:
        // of n sent codes, index n-1 belongs to `phone` and n-2 to `taken`. Another code sent in
        // between would shift this.
        const QString takenId = server_.sentCodes().at(server_.sentCodes().size() - 2).toObject().value("verificationId").toString();
        // Proving control of alice's number is not enough to claim it for another account. The
        // refusal leaves the sign-in intact, and the free phone is added right after it.
        QCOMPARE(apiFailureOf(api_->updateExperienceProfile(LogtoIdentifierType::phone, takenId)).kind(),
                 Kind::identifierInUse);
        Platform::waitFor(api_->updateExperienceProfile(LogtoIdentifierType::phone, verificationId));
        QCOMPARE(followRedirect(Platform::waitFor(api_->submitInteraction())).path(), QStringLiteral("/callback/default"));
        QCOMPARE(server_.user(QStringLiteral("wechat-only")).value("primaryPhone").toString(), phone.value);
    }

    void answersMapToErrors_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        // A trailing "*" compares only what comes before it.
        QTest::addColumn<QString>("description");

        // The arguments of these calls hardly matter, since the scripted answer replaces the
        // service's own. What counts is which operation receives it, because the same status can
        // mean different errors for different operations.
        const Call get = [](auto& api) { return discard(api.getInteraction()); };
        const Call profile = [](auto& api) { return api.updateExperienceProfile(LogtoIdentifierType::email, "v"); };
        const Call init = [](auto& api) { return api.initInteraction(LogtoInteractionEvent::signIn); };
        const Call event = [](auto& api) { return api.updateInteractionEvent(LogtoInteractionEvent::register_); };
        const Call create = [](auto& api) {
            return discard(api.createVerificationCode(kAlice, LogtoInteractionEvent::signIn));
        };
        const Call verify = [](auto& api) { return discard(api.verifyVerificationCode({kAlice, "v", "1"})); };
        const Call social = [](auto& api) { return discard(api.verifySocial("zarn-test-social", {})); };
        const Call identify = [](auto& api) { return api.identifyUser(QStringLiteral("v"), true); };
        const Call submit = [](auto& api) { return discard(api.submitInteraction()); };
        const QString getPath = "/api/experience/interaction", profilePath = "/api/experience/profile";
        const QString identifyPath = "/api/experience/identification", submitPath = "/api/experience/submit";
        // The bytes 0xff and 0xfe never occur in UTF-8, and the trailing 0xc3 starts a sequence
        // that does not continue. The readable text between them would match the code rules, so
        // rows with this body show that an undecodable answer is judged by its status alone.
        const QByteArray notUtf8("\xff\xfe session.verification_failed _already_in_use \xc3");

        // The typed parameters convert the literals before they reach the table. Streamed
        // directly, a string literal would be stored as a QString and would not fit the QByteArray
        // column of the body.
        const auto row = [](const char* name, const Call& call, const QString& path, int status, QByteArray body,
                            Kind kind, const QString& description) {
            QTest::newRow(name) << call << path << status << body << kind << description;
        };
        // Code rules of the two operations of perform(), before any status rule.
        row("get: e-mail in use", get, getPath, 400, R"({"code":"user.email_already_in_use"})", Kind::identifierInUse,
            "Identifier already in use");
        row("get: phone in use", get, getPath, 409, R"({"code":"user.phone_already_in_use"})", Kind::identifierInUse,
            "Identifier already in use");
        row("get: 403 verification failed", get, getPath, 403, R"({"code":"session.verification_failed"})",
            Kind::verificationFailed, "Verification failed");
        row("get: session not found", get, getPath, 404, R"({"code":"session.verification_session_not_found"})",
            Kind::verificationSessionNotFound, "Verification session not found");
        row("get: not identified", get, getPath, 400, R"({"code":"session.identifier_not_found"})",
            Kind::userNotIdentified, "User not identified");
        // The code decides even under a success status: 201 with user.missing_profile is an error,
        // not a result to decode.
        row("get: 201 missing profile", get, getPath, 201, R"({"code":"user.missing_profile"})", Kind::missingProfile,
            "Missing user profile");
        // A code without a rule of its own falls through to the status, and 403 becomes
        // mfaRequired. The earlier row with 403 and session.verification_failed shows the code
        // taking precedence.
        row("get: 403 other code", get, getPath, 403, R"({"code":"session.mfa.require_mfa_verification"})",
            Kind::mfaRequired, "Multi-factor authentication required");
        row("get: message", get, getPath, 500, R"({"code":"x","message":"Boom"})", Kind::serverError, "Boom");
        // An empty message that is present is used as it stands. Only a missing one, as in the
        // next two rows, gives way to the text "Server error" with the status.
        row("get: empty message", get, getPath, 500, R"({"message":""})", Kind::serverError, "");
        row("get: code only", get, getPath, 500, R"({"code":"x"})", Kind::serverError, "Server error (500)");
        row("get: not JSON", get, getPath, 502, "<html>Bad gateway</html>", Kind::serverError, "Server error (502)");
        row("get: unknown event", get, getPath, 200, R"({"interactionEvent":"Other"})", Kind::decodingError,
            "Failed to decode response: *");
        row("get: no event", get, getPath, 200, R"({"userId":"u"})", Kind::decodingError, "Failed to decode response: *");
        row("profile: verification failed", profile, profilePath, 400, R"({"code":"session.verification_failed"})",
            Kind::verificationFailed, "Verification failed");
        row("profile: 403", profile, profilePath, 403, "", Kind::mfaRequired, "Multi-factor authentication required");
        // Success is one particular status for each operation, not the whole 2xx range. A 200
        // here, or a 201 for createVerificationCode below, is reported as a server error carrying
        // that status.
        row("profile: 200 is no success", profile, profilePath, 200, "", Kind::serverError, "Server error (200)");
        row("init: 200 is no success", init, "/api/experience", 200, "{}", Kind::serverError, "Server error (200)");
        row("init: 403", init, "/api/experience", 403, "", Kind::serverError, "Server error (403)");
        // The same status gives three results by operation: forbidden for the event change, a
        // plain serverError for initInteraction just above, and mfaRequired for the profile.
        row("event: 403", event, "/api/experience/interaction-event", 403, R"({"code":"auth.forbidden"})",
            Kind::forbidden, "Access forbidden");
        row("event: 400", event, "/api/experience/interaction-event", 400, "", Kind::serverError, "Server error (400)");
        row("create: 201 is no success", create, "/api/experience/verification/verification-code", 201,
            R"({"verificationId":"v"})", Kind::serverError, "Server error (201)");
        // A success answer without the expected member is a networkError here, while
        // getInteraction reports an incomplete answer as a decodingError.
        row("create: 200 without id", create, "/api/experience/verification/verification-code", 200, "{}",
            Kind::networkError, "Network error: *");
        row("verify: message", verify, "/api/experience/verification/verification-code/verify", 400,
            R"({"code":"verification_code.code_mismatch","message":"Invalid code"})", Kind::serverError, "Invalid code");
        row("social: 404", social, "/api/experience/verification/social/zarn-test-social/verify", 404, "",
            Kind::serverError, "Server error (404)");
        // identifyUser finds its codes anywhere in the body's text, so neither this bare code nor
        // the sentence ending in user.user_not_exist further down has to be JSON.
        row("identify: verification failed", identify, identifyPath, 400, "session.verification_failed",
            Kind::verificationFailed, "Verification failed");
        row("identify: invalid target", identify, identifyPath, 400, R"({"code":"guard.invalid_target"})",
            Kind::invalidTarget, "Invalid target");
        row("identify: 400 other", identify, identifyPath, 400, R"({"code":"guard.invalid_input","message":"Bad"})",
            Kind::serverError, "Bad");
        row("identify: 400 not UTF-8", identify, identifyPath, 400, notUtf8, Kind::serverError, "Server error (400)");
        row("identify: 401", identify, identifyPath, 401, "", Kind::userSuspended, "User account suspended");
        row("identify: 403", identify, identifyPath, 403, "", Kind::interactionDisabled, "Interaction disabled");
        row("identify: session not found", identify, identifyPath, 404, "session.verification_session_not_found",
            Kind::verificationSessionNotFound, "Verification session not found");
        row("identify: user text", identify, identifyPath, 404, "no such user: user.user_not_exist", Kind::userNotFound,
            "User not found");
        row("identify: identity code", identify, identifyPath, 404, R"({"code":"user.identity_not_exist"})",
            Kind::userNotFound, "User not found");
        // With no code to go by, the status decides: 404 gives notFound, 409 conflict and 422
        // invalidProfile. The rows around these show how a known code narrows the same status to a
        // more exact kind.
        row("identify: 404 empty", identify, identifyPath, 404, "", Kind::notFound, "Resource not found");
        row("identify: 409", identify, identifyPath, 409, "", Kind::conflict, "Resource conflict");
        row("identify: phone in use", identify, identifyPath, 422, "user.phone_already_in_use", Kind::identifierInUse,
            "Identifier already in use");
        row("identify: missing profile", identify, identifyPath, 422, R"({"code":"user.missing_profile"})",
            Kind::missingProfile, "Missing user profile");
        row("identify: 422 empty", identify, identifyPath, 422, "", Kind::invalidProfile, "Invalid user profile");
        row("identify: 422 not UTF-8", identify, identifyPath, 422, notUtf8, Kind::invalidProfile,
            "Invalid user profile");
        row("identify: 500", identify, identifyPath, 500, "", Kind::serverError, "Server error (500)");
        row("submit: 403", submit, submitPath, 403, "", Kind::mfaRequired, "Multi-factor authentication required");
        row("submit: 404", submit, submitPath, 404, "", Kind::userNotIdentified, "User not identified");
        row("submit: e-mail in use", submit, submitPath, 422, R"({"code":"user.email_already_in_use"})",
            Kind::identifierInUse, "Identifier already in use");
        // submitInteraction has no separate result for this code and reports invalidProfile, where
        // identifyUser answers missingProfile to the same status and body.
        row("submit: missing profile", submit, submitPath, 422, R"({"code":"user.missing_profile"})",
            Kind::invalidProfile, "Invalid user profile");
        // Here the code counts only as a member of a JSON object. The same bare text that
        // identifyUser would recognise falls back to the result for 422.
        row("submit: 422 not JSON", submit, submitPath, 422, "user.email_already_in_use", Kind::invalidProfile,
            "Invalid user profile");
        row("submit: 400", submit, submitPath, 400, R"({"message":"Bad"})", Kind::serverError, "Bad");
        row("submit: 200 without address", submit, submitPath, 200, "{}", Kind::networkError, "Network error: *");
    }

    void answersMapToErrors()
    {
        QFETCH(Call, call);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QString, description);
        // The fault is set for the exact path the row's call uses. No interaction is opened,
        // because the service's answer does not depend on one.
        QVERIFY(server_.setApiFault(path, status, body));

        const LogtoAPIError error = apiFailureOf(call(*api_));
        // The names are compared instead of the enum values, so a failing row prints which kind
        // came out.
        QCOMPARE(LogtoAPIError::caseName(error.kind()), LogtoAPIError::caseName(kind));
        // For "Network error: *" the star is cut off and only "Network error: " has to match,
        // since the rest depends on the library that reports it. The other rows compare the whole
        // text.
        if (description.endsWith('*'))
            QVERIFY2(error.errorDescription().startsWith(description.chopped(1)), qPrintable(error.errorDescription()));
        else
            QCOMPARE(error.errorDescription(), description);
        // Only this kind is checked for its status. It also tells apart the rows where a 200 or
        // 201 counts as a failure.
        if (kind == Kind::serverError) QCOMPARE(error.status(), status);
    }

    void connectionFailureAndCancellation()
    {
        QTcpServer closed;
        // Listening without a port lets the system pick a free one. The number is read before
        // close(), as serverPort() returns 0 once the server no longer listens, and afterwards
        // connections to it are refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        LogtoExperienceAPI unreachable(nowhere, *session_);
        const LogtoAPIError failure = apiFailureOf(unreachable.initInteraction(LogtoInteractionEvent::signIn));
        QCOMPARE(failure.kind(), Kind::networkError);
        // The prefix "Network error: " is 15 characters long, so a longer text means that some
        // detail about the failure follows it.
        QVERIFY2(failure.errorDescription().startsWith("Network error: ") && failure.errorDescription().size() > 15,
                 qPrintable(failure.errorDescription()));

        // A cancellation stays one for the operations of perform(), and is a
        // network error for the others.
        Platform::CancellationToken cancelled;
        // The token is cancelled before any call starts, so the outcome does not depend on how
        // fast the server answers.
        cancelled.cancel();
        QVERIFY_THROWS_EXCEPTION(Platform::CancelledError, Platform::waitFor(api_->getInteraction(cancelled)));
        QVERIFY_THROWS_EXCEPTION(Platform::CancelledError,
                                 Platform::waitFor(api_->updateExperienceProfile(LogtoIdentifierType::email, "v", cancelled)));
        QCOMPARE(apiFailureOf(discard(api_->createVerificationCode(kAlice, LogtoInteractionEvent::signIn, cancelled))).kind(),
                 Kind::networkError);
    }

private:
    // A new cookie jar, so a new interaction.
    // A code for `identifier` in the open sign-in: its record and the code sent.
    std::pair<QString, QString> sendCode(const LogtoIdentifier& identifier)
    {
        const QString verificationId = Platform::waitFor(api_->createVerificationCode(identifier, LogtoInteractionEvent::signIn));
        // The code is looked up by the value in the form it was requested with, so kBob and
        // kBobWithoutPlus each find their own. Callers check for an empty code to detect that
        // nothing was sent.
        return {verificationId, server_.lastSentCode(identifier.value)};
    }

    // The service's refusal of `code` for the record; none when it took it.
    std::optional<LogtoAPIError> refusalOf(const LogtoIdentifier& identifier, const QString& verificationId, const QString& code)
    {
        // Only a LogtoAPIError becomes a value that tests can inspect. Anything else passes
        // through and ends the test.
        try {
            Platform::waitFor(api_->verifyVerificationCode({identifier, verificationId, code}));
        } catch (const LogtoAPIError& error) {
            return error;
        }
        return std::nullopt;
    }

    enum class Turn { waitedFor, answeredAtOnce };

    // `count` wrong guesses of `code`, each refused as a wrong code; a guess
    // the service holds back is made again once the longest wait has passed,
    // unless each must be answered at once.
    bool guessWrong(const LogtoIdentifier& identifier, const QString& verificationId, const QString& code, int count,
                    Turn turn = Turn::waitedFor)
    {
        // `guess` numbers the candidates and `tried` counts those really sent, so skipping the
        // right code does not shorten the run. With the code 000001 and a count of 2, the loop
        // sends 000000, skips 000001 and sends 000002.
        for (int guess = 0, tried = 0; tried < count; ++guess) {
            // Padded with zeros to six digits, the form of the service's codes, so that the
            // comparison with the right code on the next line works.
            const QString wrong = QStringLiteral("%1").arg(guess, 6, 10, QLatin1Char('0'));
            if (wrong == code) continue;
            ++tried;
            std::optional<LogtoAPIError> refusal = refusalOf(identifier, verificationId, wrong);
            if (turn == Turn::waitedFor && isTooSoon(refusal, "verification_code.too_many_attempts")) {
                // A held-back guess was not checked and does not count, so the same one is sent
                // again after the wait. It is repeated only once: a second refusal as too soon is
                // not a wrong code, and the function returns false.
                if (!server_.advanceApiClock(kLongestDelayMs)) return false;
                refusal = refusalOf(identifier, verificationId, wrong);
            }
            if (!isWrongCode(refusal)) return false;
        }
        return true;
    }

    // `count` wrong codes in a row for bob, on codes sent to his number with
    // and without its "+" in turn, four wrong guesses a code; the last code,
    // still usable (its code empty on failure).
    SentCode wrongCodesInARow(int count)
    {
        SentCode current;
        // For a count of 9 the rounds make 4, 4 and 1 guesses, on kBob, kBobWithoutPlus and kBob
        // again. Stopping at four keeps each code below the five attempts that void it, so the
        // last one can still be used with its right value.
        for (int made = 0, round = 0; made < count; ++round) {
            const LogtoIdentifier& form = round % 2 == 0 ? kBob : kBobWithoutPlus;
            const auto [verificationId, code] = sendCode(form);
            current = {form, verificationId, code};
            const int guesses = std::min(4, count - made);
            // Checked before guessing, since without a sent code there is nothing to avoid. The
            // held-back guesses also move the clock on, which keeps longer runs, such as the four
            // codes that 14 needs, within three code requests a minute.
            if (code.isEmpty() || !guessWrong(form, verificationId, code, guesses)) return {};
            made += guesses;
        }
        return current;
    }

    // Refused as too soon, with `code`: a definite refusal (status 429) that says when to come back.
    static bool isTooSoon(const std::optional<LogtoAPIError>& refusal, const char* code)
    {
        // The tests for presence come first, because each later condition dereferences what the
        // earlier ones established. The wait itself is not compared here; tests that know it check
        // the full text.
        return refusal && refusal->kind() == Kind::serverError && refusal->status() == 429 && refusal->response() &&
               refusal->response()->code == QString::fromLatin1(code) &&
               refusal->localizedDescription().contains(QStringLiteral(" Try again in "));
    }

    // Refused exactly as a wrong code is.
    static bool isWrongCode(const std::optional<LogtoAPIError>& refusal)
    {
        // The message is compared as well as the code, so a voided code that was refused in
        // different words would not pass as an ordinary wrong one.
        return refusal && refusal->kind() == Kind::serverError && refusal->status() == 400 && refusal->response() &&
               refusal->response()->code == QStringLiteral("verification_code.code_mismatch") &&
               refusal->localizedDescription() == QStringLiteral("Invalid verification code");
    }

    void newSession()
    {
        // Taken down from the outside in: api_ holds on to *session_, and session_ was built on
        // the raw pointer to network_. Replacing the manager first would leave both with a
        // dangling one.
        api_.reset();
        session_.reset();
        // Every QNetworkAccessManager starts with its own empty cookie jar, which is what
        // separates one session from the next. The proxy is switched off so that requests to the
        // local server go there directly, whatever the machine's settings.
        network_ = std::make_unique<QNetworkAccessManager>();
        network_->setProxy(QNetworkProxy::NoProxy);
        session_ = std::make_unique<HTTPSession>(network_.get(), HTTPSession::signInConfiguration());
        api_ = std::make_unique<LogtoExperienceAPI>(server_.baseUrl(), *session_);
    }

    // The identity client's sign-in start in the client's session: the
    // service then holds an interaction for this cookie jar.
    bool openInteraction()
    {
        // The result is kept in signIn_, because the state checked at the callback and the
        // exchange of its code belong to this very start. The session passed in is the one api_
        // uses, so both see the same cookie.
        signIn_ = Platform::waitFor(client_->initiateSignIn(server_.redirectUri().toString(), *session_));
        return signIn_ != nullptr;
    }

    // Where the submit address leads, followed in the client's session.
    QUrl followRedirect(const QString& redirectTo)
    {
        // Only the final address matters to the callers, not what the page there answers, so the
        // request turns validation off.
        HTTPRequest request{.url = RequestURL(redirectTo), .validate = false};
        return Platform::waitFor(session_->send(request)).url;
    }

    // Members are destroyed in reverse order, so api_ goes before session_, session_ before
    // network_, and the server outlives everything that talks to it. Keep this order when adding
    // members.
    IdentityServerFixture server_;
    std::unique_ptr<QNetworkAccessManager> network_;
    std::unique_ptr<HTTPSession> session_;
    std::unique_ptr<LogtoExperienceAPI> api_;
    std::unique_ptr<LogtoClient> client_;
    std::shared_ptr<LogtoAuthSession> signIn_;
};

ZARN_TEST_GUILESS_MAIN(LogtoExperienceAPITest)
#include "tst_LogtoExperienceAPI.moc"
