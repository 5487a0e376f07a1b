// The account and verification API clients against the local identity
// service, for a user signed in there, and the any-JSON value they read.
#include "ZarnKit/Auth/Logto/AnyCodable.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/Auth/Logto/LogtoAccountAPI.h"
#include "ZarnKit/Auth/Logto/LogtoVerificationAPI.h"

#include "ZarnKit/API/HTTPSession.h"

#include "Platform/Await.h"
#include "Platform/Json.h"
#include "Platform/Log/LogRecord.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/IdentityServerFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogtoAPITesting.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <functional>
#include <memory>
#include <QtTest>

using namespace ZarnKit;
using namespace ZarnTest;
using Kind = LogtoAPIError::Kind;

namespace {

// Holds references, so it must not outlive the two clients. A data table is built before its test
// has made any client, so a row stores a Call and the test passes in the clients later.
struct Clients {
    LogtoAccountAPI& account;
    LogtoVerificationAPI& verification;
};
using Call = std::function<QCoro::Task<>(Clients)>;

// The address the service holds for alice, as profileOfTheSignedInUser checks. A verified record
// for it therefore proves who the user is.
const LogtoIdentifier kAliceEmail{LogtoIdentifierType::email, QStringLiteral("alice@example.test")};

}  // namespace

// Test data columns store their values by meta-type, so the types used as columns are declared
// here.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(LogtoAPIError::Kind)
Q_DECLARE_METATYPE(AnyCodable::Kind)

class LogtoAccountAPITest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the tests. If the server does not start, QVERIFY2 returns at once, Qt Test
    // skips the test functions, and log_ stays null.
    void initTestCase()
    {
        QVERIFY2(server_.start(), qPrintable(server_.failure()));
        // The service is local, so requests must go straight to it, whatever proxy the machine is
        // set up with.
        network_.setProxy(QNetworkProxy::NoProxy);
        log_ = LogCapture::install();
    }

    // Runs before each test function and, for a table-driven one, before each row, so that what
    // one changes in the service does not reach the next.
    void init()
    {
        QVERIFY(server_.reset());
        const auto tokens = server_.signIn(QStringLiteral("alice"));
        QVERIFY2(tokens, qPrintable(server_.failure()));
        token_ = tokens->accessToken;
        providerCalls_ = 0;
        // Cleared last, so that nothing logged while signing in counts towards a test's error
        // lines.
        log_->clear();
    }

    void requestsAsTheServiceReceivesThem_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        // Empty: no such header.
        QTest::addColumn<QString>("verificationHeader");
        // Null: no body.
        QTest::addColumn<QJsonValue>("body");

        // discard adapts a call that yields a value to the Task<> that Call returns. Calls that
        // yield nothing, such as deletePrimaryEmail, are returned as they are.
        QTest::newRow("getProfile") << Call([](Clients c) { return discard(c.account.getProfile()); }) << "GET"
                                    << "/api/my-account" << QString() << QJsonValue();
        // The expected body has the name alone: a field left unset in the update is not sent, not
        // even as null.
        QTest::newRow("updateProfile with a name only")
            << Call([](Clients c) { return discard(c.account.updateProfile({.name = QStringLiteral("Al")})); })
            << "PATCH" << "/api/my-account" << QString() << QJsonValue(parsed(R"({"name":"Al"})"));
        // The two record ids are easy to swap. The second argument, "rec-new", proves the new
        // address and goes in the body; the third, "rec-id", proves the user and goes in the
        // header.
        QTest::newRow("updatePrimaryEmail")
            << Call([](Clients c) { return c.account.updatePrimaryEmail("a@b.test", "rec-new", "rec-id"); }) << "POST"
            << "/api/my-account/primary-email" << "rec-id"
            << QJsonValue(parsed(R"({"email":"a@b.test","newIdentifierVerificationRecordId":"rec-new"})"));
        // A deletion has no new address to prove, so it carries just the user's record, in the
        // header, and no body.
        QTest::newRow("deletePrimaryEmail") << Call([](Clients c) { return c.account.deletePrimaryEmail("rec-id"); })
                                            << "DELETE" << "/api/my-account/primary-email" << "rec-id" << QJsonValue();
        QTest::newRow("updatePrimaryPhone")
            << Call([](Clients c) { return c.account.updatePrimaryPhone("15550100009", "rec-new", "rec-id"); }) << "POST"
            << "/api/my-account/primary-phone" << "rec-id"
            << QJsonValue(parsed(R"({"phone":"15550100009","newIdentifierVerificationRecordId":"rec-new"})"));
        QTest::newRow("deletePrimaryPhone") << Call([](Clients c) { return c.account.deletePrimaryPhone("rec-id"); })
                                            << "DELETE" << "/api/my-account/primary-phone" << "rec-id" << QJsonValue();
        // The verification calls send no verification header: they are how such a record comes
        // about in the first place.
        QTest::newRow("createVerificationCodeRecord")
            << Call([](Clients c) { return discard(c.verification.createVerificationCodeRecord(kAliceEmail)); })
            << "POST" << "/api/verifications/verification-code" << QString()
            << QJsonValue(parsed(R"({"identifier":{"type":"email","value":"alice@example.test"}})"));
        QTest::newRow("verifyVerificationCodeRecord")
            << Call([](Clients c) { return c.verification.verifyVerificationCodeRecord(kAliceEmail, "rec", "123456"); })
            << "POST" << "/api/verifications/verification-code/verify" << QString()
            << QJsonValue(parsed(
                   R"({"identifier":{"type":"email","value":"alice@example.test"},"verificationId":"rec","code":"123456"})"));
    }

    void requestsAsTheServiceReceivesThem()
    {
        QFETCH(Call, call);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, verificationHeader);
        QFETCH(QJsonValue, body);
        // The base's trailing slash does not double the separator.
        LogtoAccountAPI account(QUrl(server_.baseUrl().toString() + "/"), session(), provider());
        // Made without the trailing slash, so both spellings of the base address are covered, one
        // by each client.
        LogtoVerificationAPI verification(server_.baseUrl(), session(), provider());

        try {
            // May well throw, because ids such as "rec-id" belong to no record. The server has
            // noted the request by then, and that is what the checks below read. An exception of
            // another type is not caught and fails the test.
            Platform::waitFor(call({account, verification}));
        } catch (const LogtoAPIError&) {
            // Only the request matters here.
        }

        // One request asks for one token; init set the counter back to 0.
        QCOMPARE(providerCalls_, 1);
        const QJsonObject request = server_.lastApiRequest();
        QCOMPARE(request.value("method").toString(), method);
        QCOMPARE(request.value("rawPath").toString(), path);
        // Header names are looked up in lower case.
        const QJsonObject headers = request.value("headers").toObject();
        QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value("authorization").toString(), QStringLiteral("Bearer ") + token_);
        // When the header is absent, toString gives a null string, which equals the empty one in
        // the table.
        QCOMPARE(headers.value("logto-verification-id").toString(), verificationHeader);
        // Without a body the raw text must be empty. Otherwise parsed JSON is compared, so key
        // order and spacing do not matter.
        if (body.isNull())
            QCOMPARE(request.value("body").toString(), QString());
        else
            QCOMPARE(request.value("json"), body);
    }

    void profileOfTheSignedInUser()
    {
        const LogtoAccountAPI account(server_.baseUrl(), session(), provider());
        LogtoUserProfileResponse profile = Platform::waitFor(account.getProfile());
        QCOMPARE(profile.id, QStringLiteral("alice"));
        QCOMPARE(profile.name, std::optional(QStringLiteral("Alice")));
        QCOMPARE(profile.primaryEmail, std::optional(kAliceEmail.value));
        QCOMPARE(profile.primaryPhone, std::optional(QStringLiteral("15550100001")));
        QCOMPARE(profile.avatar, std::nullopt);

        // The update answers with the whole profile, not only the two fields sent, and reading the
        // profile again must give the same.
        profile = Platform::waitFor(account.updateProfile(
            {.name = QStringLiteral("Alice Liddell"), .avatar = QStringLiteral("https://example.test/a.png")}));
        QCOMPARE(profile.name, std::optional(QStringLiteral("Alice Liddell")));
        QCOMPARE(profile.avatar, std::optional(QStringLiteral("https://example.test/a.png")));
        QCOMPARE(profile.username, std::optional(QStringLiteral("alice")));  // absent fields stay
        QCOMPARE(Platform::waitFor(account.getProfile()), profile);
        // Placed before the refused update below, so that it covers just the calls that succeed.
        QVERIFY(log_->messages(Platform::LogFlag::error).isEmpty());

        // The username of another user is taken.
        QCOMPARE(apiFailureOf(discard(account.updateProfile({.username = QStringLiteral("bob")}))).kind(),
                 Kind::identifierInUse);
    }

    // A new primary e-mail address needs two proofs: one of the user (in the
    // header) and one of the new address (in the body).
    void primaryEmailUnderTwoVerificationRecords()
    {
        const LogtoAccountAPI account(server_.baseUrl(), session(), provider());
        const LogtoVerificationAPI verification(server_.baseUrl(), session(), provider());
        // Two records for two purposes: identity shows that the user is alice, proof shows that
        // the new address can be reached. Swapping them must not work.
        const QString identity = verifiedRecord(verification, kAliceEmail);
        const LogtoIdentifier newEmail{LogtoIdentifierType::email, QStringLiteral("alice.new@example.test")};
        const QString proof = verifiedRecord(verification, newEmail);

        // The three refusals differ in the header alone: no record, an unknown record, and the
        // record of the wrong address. The proof in the body is valid each time, and it still
        // works in the successful update at the end.
        QCOMPARE(apiFailureOf(account.updatePrimaryEmail(newEmail.value, proof, QString())).kind(), Kind::unauthorized);
        QCOMPARE(apiFailureOf(account.updatePrimaryEmail(newEmail.value, proof, QStringLiteral("ver_unknown"))).kind(),
                 Kind::unauthorized);
        // The new address's record does not prove the user.
        QCOMPARE(apiFailureOf(account.updatePrimaryEmail(newEmail.value, proof, proof)).kind(), Kind::unauthorized);
        // One line for each of the three refusals above.
        QVERIFY(log_->count(Platform::LogFlag::error, "[AccountAPI] /api/my-account/primary-email failed (401): ") == 3);

        // An address that another account holds.
        QVERIFY(!server_.addUser({{"id", "carol"}, {"primaryEmail", "carol@example.test"}}).isEmpty());
        const LogtoIdentifier carol{LogtoIdentifierType::email, QStringLiteral("carol@example.test")};
        // The proof for carol's address is valid, since its code was read from the server and
        // verified, and so is identity. The refusal can thus only come from the address being held
        // by another account.
        QCOMPARE(apiFailureOf(account.updatePrimaryEmail(carol.value, verifiedRecord(verification, carol), identity))
                     .kind(),
                 Kind::identifierInUse);

        Platform::waitFor(account.updatePrimaryEmail(newEmail.value, proof, identity));
        QCOMPARE(Platform::waitFor(account.getProfile()).primaryEmail, std::optional(newEmail.value));
        // Uses identity once more, after the refused and the successful e-mail update: a record of
        // the user is not spent by one use.
        Platform::waitFor(account.deletePrimaryPhone(identity));
        QCOMPARE(Platform::waitFor(account.getProfile()).primaryPhone, std::nullopt);
    }

    void wrongCodeAndForeignToken()
    {
        const LogtoVerificationAPI verification(server_.baseUrl(), session(), provider());
        const auto record = Platform::waitFor(verification.createVerificationCodeRecord(kAliceEmail));
        QVERIFY(record.expiresAt);
        // expiresAt arrives as text; this checks that it can be read as an ISO date.
        QVERIFY(QDateTime::fromString(*record.expiresAt, Qt::ISODateWithMs).isValid());
        const QString code = server_.lastSentCode(kAliceEmail.value);
        // Picks a code that is sure to differ from the one sent: normally "000000", but "111111"
        // if "000000" happens to be the real one.
        const QString wrong = code == "000000" ? "111111" : "000000";
        QCOMPARE(apiFailureOf(verification.verifyVerificationCodeRecord(kAliceEmail, record.verificationRecordId, wrong))
                     .kind(),
                 Kind::verificationFailed);
        QCOMPARE(log_->count(Platform::LogFlag::error, "[VerificationAPI] code/verify rejected (400): {\"code\":"
                                                       "\"verification_code.code_mismatch\""),
                 1);

        // A token for the content resource is not the account's token: the
        // account API says unauthorized, the verification API keeps the status.
        const auto resourceTokens = server_.signIn(QStringLiteral("alice"), server_.resource());
        QVERIFY(resourceTokens);
        // The provider reads token_ on each call, so this also changes the token of verification,
        // which was made earlier.
        token_ = resourceTokens->accessToken;
        const LogtoAccountAPI account(server_.baseUrl(), session(), provider());
        QCOMPARE(apiFailureOf(discard(account.getProfile())).kind(), Kind::unauthorized);
        // The same 401 that the account client turns into unauthorized comes out here as
        // serverError, with the status and the service's error code kept for the caller.
        const LogtoAPIError refused = apiFailureOf(discard(verification.createVerificationCodeRecord(kAliceEmail)));
        QCOMPARE(refused.kind(), Kind::serverError);
        QCOMPARE(refused.status(), 401);
        QCOMPARE(refused.response()->code, QStringLiteral("auth.unauthorized"));
    }

    void answersMapToErrors_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        // serverError's body: none, or its code and message ("-" for absent).
        QTest::addColumn<QStringList>("response");
        // The error line, empty when none.
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<bool>("accepted");

        // One Call for each kind of request, shared by the rows. The arguments hardly matter,
        // because the server is told in advance what to answer.
        const Call get = [](Clients c) { return discard(c.account.getProfile()); };
        const Call patch = [](Clients c) { return discard(c.account.updateProfile({.name = QStringLiteral("A")})); };
        const Call email = [](Clients c) { return c.account.updatePrimaryEmail("a@b.test", "n", "i"); };
        const Call create = [](Clients c) { return discard(c.verification.createVerificationCodeRecord(kAliceEmail)); };
        const Call verify = [](Clients c) { return c.verification.verifyVerificationCodeRecord(kAliceEmail, "r", "1"); };
        const QString me = "/api/my-account", emailPath = "/api/my-account/primary-email";
        const QString createPath = "/api/verifications/verification-code";
        const QString verifyPath = "/api/verifications/verification-code/verify";
        // Bytes from 0xfb to 0xff never occur in UTF-8, so this body cannot be read as text.
        const QByteArray fiveBytes("\xff\xfe\xfd\xfc\xfb");
        const QStringList none;
        // Adds a row whose answer must be turned into an error; the final false fills the accepted
        // column.
        const auto row = [](const char* name, const Call& call, const QString& path, int status, QByteArray body,
                            Kind kind, QStringList response, QString logLine) {
            QTest::newRow(name) << call << path << status << body << kind << response << logLine << false;
        };
        // Adds a row whose answer must count as success. The kind, the response and the log line
        // are fillers here, because answersMapToErrors returns before it reads them.
        const auto accepted = [](const char* name, const Call& call, const QString& path, int status, QByteArray body) {
            QTest::newRow(name) << call << path << status << body << Kind::invalidResponse << QStringList() << QString()
                                << true;
        };

        // Being in the 2xx range is not enough: getProfile needs a body to decode, so 204 counts
        // as a failure.
        row("get: 204 is no success", get, me, 204, "", Kind::serverError, none,
            "[AccountAPI] /api/my-account failed (204): ");
        row("get: 401", get, me, 401, "", Kind::unauthorized, none, "[AccountAPI] /api/my-account failed (401): ");
        row("get: 403", get, me, 403, "", Kind::forbidden, none, "[AccountAPI] /api/my-account failed (403): ");
        row("get: 404", get, me, 404, "", Kind::notFound, none, "[AccountAPI] /api/my-account failed (404): ");
        // Valid JSON, but the profile cannot do without its id.
        row("get: no id", get, me, 200, R"({"name":"x"})", Kind::decodingError, none,
            "[AccountAPI] my-account decoding error: ");
        // The error body is decoded for its code and message and is also logged as received. The
        // HTML in the next row cannot be decoded, so there is no response, yet it is still logged.
        row("get: 500 JSON", get, me, 500, R"({"code":"c","message":"m"})", Kind::serverError, {"c", "m"},
            R"([AccountAPI] /api/my-account failed (500): {"code":"c","message":"m"})");
        row("get: 500 HTML", get, me, 500, "<html></html>", Kind::serverError, none,
            "[AccountAPI] /api/my-account failed (500): <html></html>");
        row("get: not UTF-8 logged empty", get, me, 502, fiveBytes, Kind::serverError, none,
            "[AccountAPI] /api/my-account failed (502): ");
        row("patch: no JSON", patch, me, 200, "not json", Kind::decodingError, none,
            "[AccountAPI] my-account PATCH decoding error: ");
        // The primary e-mail update has no result to decode. It accepts 200 and 204 and ignores
        // the body, but not 201, as the row after next shows.
        accepted("email: 200 with a body", email, emailPath, 200, "anything");
        accepted("email: 204", email, emailPath, 204, "");
        // An empty object does decode, so a response is present with both fields absent. That is
        // different from none, where there is no response.
        row("email: 201", email, emailPath, 201, "{}", Kind::serverError, {"-", "-"},
            "[AccountAPI] /api/my-account/primary-email failed (201): {}");
        // With a 422 the body decides the kind: the lower-case code means identifierInUse. The
        // comparison respects case, so the capitals in the next row fall back to invalidProfile.
        row("email: in use", email, emailPath, 422, "user.email_already_in_use", Kind::identifierInUse, none,
            "[AccountAPI] /api/my-account/primary-email failed (422): user.email_already_in_use");
        row("email: in use in capitals", email, emailPath, 422, "USER.EMAIL_ALREADY_IN_USE", Kind::invalidProfile, none,
            "[AccountAPI] /api/my-account/primary-email failed (422): USER.EMAIL_ALREADY_IN_USE");
        accepted("create: 201 with a record", create, createPath, 201, R"({"verificationRecordId":"r"})");
        accepted("verify: 200", verify, verifyPath, 200, "ignored");
        // Status 200 is fine here, but the answer lacks the record id. The verification client
        // reports that as networkError, where the account client has decodingError for an
        // unreadable answer.
        row("create: 200 without a record", create, createPath, 200, R"({"expiresAt":"x"})", Kind::networkError, none,
            "[VerificationAPI] network error: ");
        // 501 has a kind of its own and, unlike the other failures in this table, writes no error
        // line. The last row checks the same for verify.
        row("create: 501", create, createPath, 501, "unimplemented", Kind::notImplemented, none, "");
        row("create: 404", create, createPath, 404, R"({"code":"c"})", Kind::serverError, {"c", "-"},
            R"([VerificationAPI] /api/verifications/verification-code failed (404): {"code":"c"})");
        // For bytes that are no text the log shows their number instead, 5 for fiveBytes.
        row("create: five bytes not UTF-8", create, createPath, 500, fiveBytes, Kind::serverError, none,
            "[VerificationAPI] /api/verifications/verification-code failed (500): <non-utf8 5B>");
        row("verify: 201 is no success", verify, verifyPath, 201, "", Kind::serverError, none,
            "[VerificationAPI] /api/verifications/verification-code/verify failed (201): ");
        // For verify, a 400 means that the code was rejected, whatever the body says. The same
        // status has no such meaning for the other calls.
        row("verify: 400 whatever the body", verify, verifyPath, 400, R"({"code":"other"})", Kind::verificationFailed,
            none, R"([VerificationAPI] code/verify rejected (400): {"code":"other"})");
        // The verification client gives 422 no meaning of its own, while the account client reads
        // it as a problem with the profile or identifier.
        row("verify: 422", verify, verifyPath, 422, "", Kind::serverError, none,
            "[VerificationAPI] /api/verifications/verification-code/verify failed (422): ");
        row("verify: 501", verify, verifyPath, 501, "", Kind::notImplemented, none, "");
    }

    void answersMapToErrors()
    {
        QFETCH(Call, call);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QStringList, response);
        QFETCH(QString, logLine);
        QFETCH(bool, accepted);
        // Sets the answer the local service gives on this path, so the status and body come from
        // the row and not from the service's own logic.
        QVERIFY(server_.setApiFault(path, status, body));
        LogtoAccountAPI account(server_.baseUrl(), session(), provider());
        LogtoVerificationAPI verification(server_.baseUrl(), session(), provider());

        // Declared outside the try so that the checks after it can read the error. The starting
        // kind is overwritten in the catch.
        LogtoAPIError error(Kind::invalidResponse);
        try {
            Platform::waitFor(call({account, verification}));
            // Reached only if nothing was thrown, which is right for accepted rows alone. Those
            // must also leave no error line.
            QVERIFY2(accepted, "the answer was accepted");
            QVERIFY(log_->messages(Platform::LogFlag::error).isEmpty());
            return;
        } catch (const LogtoAPIError& e) {
            QVERIFY2(!accepted, qPrintable(e.describe()));
            error = e;
        }
        // Compares the names of the kinds, so that a failure prints words and not numbers.
        QCOMPARE(LogtoAPIError::caseName(error.kind()), LogtoAPIError::caseName(kind));
        // The status and the response are checked for serverError only. For the other kinds the
        // table's response column is empty.
        if (kind == Kind::serverError) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.response().has_value(), !response.isEmpty());
            if (error.response()) {
                // The table writes "-" for an absent field, so value_or maps absence to the same
                // text.
                QCOMPARE(error.response()->code.value_or("-"), response.at(0));
                QCOMPARE(error.response()->message.value_or("-"), response.at(1));
            }
        }
        const QStringList lines = log_->messages(Platform::LogFlag::error);
        if (logLine.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        } else {
            // One failed call writes exactly one error line.
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(logLine), qPrintable(lines.first()));
            // An expected line that ends in ": " is only a beginning, since details such as a
            // decoder's message may follow. Any other must match in full, for example the 500
            // answer with its JSON body.
            if (!logLine.endsWith(": ")) QCOMPARE(lines.first(), logLine);
        }
    }

    void failingTokenProviderSendsNothing_data()
    {
        QTest::addColumn<Call>("call");
        QTest::newRow("getProfile") << Call([](Clients c) { return discard(c.account.getProfile()); });
        QTest::newRow("updateProfile") << Call([](Clients c) { return discard(c.account.updateProfile({})); });
        QTest::newRow("updatePrimaryEmail") << Call([](Clients c) { return c.account.updatePrimaryEmail("a", "b", "c"); });
        QTest::newRow("deletePrimaryPhone") << Call([](Clients c) { return c.account.deletePrimaryPhone("c"); });
        QTest::newRow("createVerificationCodeRecord")
            << Call([](Clients c) { return discard(c.verification.createVerificationCodeRecord(kAliceEmail)); });
        QTest::newRow("verifyVerificationCodeRecord")
            << Call([](Clients c) { return c.verification.verifyVerificationCodeRecord(kAliceEmail, "r", "1"); });
    }

    void failingTokenProviderSendsNothing()
    {
        QFETCH(Call, call);
        // The co_return is never reached, but it makes the lambda a coroutine. Without it, the
        // lambda would be a plain function that throws when called, not when its task is awaited.
        const LogtoAccessTokenProvider failing = []() -> QCoro::Task<QString> {
            throw Platform::SimpleError(QStringLiteral("no token"));
            co_return QString();
        };
        LogtoAccountAPI account(server_.baseUrl(), session(), failing);
        LogtoVerificationAPI verification(server_.baseUrl(), session(), failing);
        try {
            Platform::waitFor(call({account, verification}));
            QFAIL("the call succeeded without a token");
        } catch (const Platform::SimpleError& error) {
            QCOMPARE(error.describe(), QStringLiteral("no token"));
        }
        // The token is asked for before anything is sent, so its failure leaves no request and no
        // error line behind.
        QVERIFY(server_.apiRequests().isEmpty());
        QVERIFY(log_->messages(Platform::LogFlag::error).isEmpty());
    }

    // Linked identities carry whatever the service reports; nothing is lost
    // on the way in or out.
    void identityDetailsKeepEveryJsonKind()
    {
        // Covers each JSON kind, nested and empty containers included. 9007199254740991 is 2 to
        // the power of 53, minus 1, the end of the range in which a double holds every whole
        // number exactly.
        const QJsonObject details = parsed(R"({"nickname":"Wei","age":30,"score":12.5,"verified":true,"unionId":null,)"
                                           R"("tags":["a",1,false,null,{"deep":[[]]}],"nested":{"empty":{},"big":9007199254740991}})");
        const QJsonObject identities{{"wechat", QJsonObject{{"userId", "wx-1"}, {"details", details}}}};
        QVERIFY(!server_.addUser({{"id", "wei"}, {"identities", identities}}).isEmpty());
        const auto tokens = server_.signIn(QStringLiteral("wei"));
        QVERIFY(tokens);
        // From here provider() hands out this user's token instead of alice's, until init signs
        // alice in again.
        token_ = tokens->accessToken;

        const LogtoAccountAPI account(server_.baseUrl(), session(), provider());
        const LogtoUserProfileResponse profile = Platform::waitFor(account.getProfile());
        QCOMPARE(profile.primaryEmail, std::nullopt);
        QVERIFY(profile.identities);
        const LogtoIdentityValue wechat = profile.identities->value("wechat");
        QCOMPARE(wechat.userId, QStringLiteral("wx-1"));
        QVERIFY(wechat.details);
        QCOMPARE(wechat.details->value("age").kind(), AnyCodable::Kind::integer);
        QCOMPARE(wechat.details->value("nested").value()["big"].toInteger(), 9007199254740991);
        // Compares the serialized text, so a value that changed its kind or its digits on the way
        // through the profile shows up.
        QCOMPARE(Platform::Json::serialize(profile.toJson().value("identities")), Platform::Json::serialize(identities));
    }

    void anyCodableKinds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<AnyCodable::Kind>("kind");
        QTest::newRow("true") << QByteArray("true") << AnyCodable::Kind::boolean;
        QTest::newRow("12") << QByteArray("12") << AnyCodable::Kind::integer;
        // The lowest 64-bit integer: it has to stay an integer and not become a floating-point
        // number.
        QTest::newRow("-9223372036854775808") << QByteArray("-9223372036854775808") << AnyCodable::Kind::integer;
        QTest::newRow("12.5") << QByteArray("12.5") << AnyCodable::Kind::number;
        QTest::newRow("0.1") << QByteArray("0.1") << AnyCodable::Kind::number;
        QTest::newRow("null") << QByteArray("null") << AnyCodable::Kind::null;
        QTest::newRow("text") << QByteArray(R"("x")") << AnyCodable::Kind::text;
        QTest::newRow("array") << QByteArray(R"([1,[2],{"a":null}])") << AnyCodable::Kind::array;
        QTest::newRow("object") << QByteArray(R"({"a":{"b":[true]}})") << AnyCodable::Kind::object;
    }

    void anyCodableKinds()
    {
        QFETCH(QByteArray, json);
        QFETCH(AnyCodable::Kind, kind);
        const AnyCodable value = decodeJSON<AnyCodable>(json, JSONDecoder::plain);
        QCOMPARE(value.kind(), kind);
        // The value must come back byte for byte. That works because the inputs are already
        // compact and no object among them has more than one key, so neither spacing nor key order
        // can differ.
        QCOMPARE(encodeJSON(value, JSONEncoder::plain), json);
    }

    void anyCodableRefusesWhatIsNoJson()
    {
        try {
            // QJsonValue can be undefined, which JSON cannot express. Encoding must throw, not
            // write null or nothing.
            encodeJSON(AnyCodable(QJsonValue(QJsonValue::Undefined)), JSONEncoder::plain);
            QFAIL("an undefined value was written");
        } catch (const Platform::Json::EncodingError& error) {
            QCOMPARE(error.describe(), QStringLiteral("Unsupported JSON value"));
        }
    }

private:
    // Each client gets its own session, but all share network_ and with it the proxy setting made
    // in initTestCase.
    HTTPSession session() { return HTTPSession(&network_); }

    // The lambda reads token_ when a client calls it, so a test can switch users by assigning
    // token_. If the member were moved from, later calls would send an empty token.
    LogtoAccessTokenProvider provider()
    {
        return [this]() -> QCoro::Task<QString> {
            ++providerCalls_;
            // A copy: QCoro's co_return moves from what it is given.
            co_return QString(token_);
        };
    }

    // The id of a record that the code sent to `identifier` verified.
    QString verifiedRecord(const LogtoVerificationAPI& verification, const LogtoIdentifier& identifier)
    {
        // Creating the record is what makes the service send a code, so it must finish before
        // lastSentCode is read. Codes are looked up by address, so records for different addresses
        // do not mix.
        const auto record = Platform::waitFor(verification.createVerificationCodeRecord(identifier));
        Platform::waitFor(verification.verifyVerificationCodeRecord(identifier, record.verificationRecordId,
                                                                    server_.lastSentCode(identifier.value)));
        return record.verificationRecordId;
    }

    IdentityServerFixture server_;
    QNetworkAccessManager network_;
    std::shared_ptr<LogCapture> log_;
    // The token the provider hands out: alice's after init, replaced by the tests that need
    // another user or resource.
    QString token_;
    // Counts how often a client asked for a token.
    int providerCalls_ = 0;
};

ZARN_TEST_GUILESS_MAIN(LogtoAccountAPITest)
#include "tst_LogtoAccountAPI.moc"
