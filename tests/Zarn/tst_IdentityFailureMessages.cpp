// The sentences the sign-in sheet, the contact editor and the account pane show
// for failures of the identity service and its client, and the reason the
// sheet's log line keeps of an unreachable service.
#include "Zarn/Common/ClusterBounds.h"
#include "Zarn/Common/ServerText.h"
#include "Zarn/Login/IdentityFailureMessages.h"
#include "Zarn/Login/SignInFailureSummary.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/Auth/Logto/LogtoCredentialStore.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"

#include "tests/support/GuardedTestMain.h"

#include <QtTest>

#include <memory>

using namespace ZarnKit;
using namespace ZarnKit::LogtoClientErrorTypes;

// Builds errors by hand, passes them through userFacingMessage and signInFailureSummary, and
// compares the returned strings letter for letter. No request is made: the refused connection and
// the time-outs are constructed objects. Both functions take a std::exception_ptr, so the
// failure() helper wraps each error in one, and the metatype declared here lets it travel as a
// QtTest data column. One pair of slots covers what a user reads, the other what the log line
// keeps, and the two differ on purpose: an unreachable service is one short sentence for the user
// but a full chain of causes in the log.
Q_DECLARE_METATYPE(std::exception_ptr)

namespace {

const QUrl kDiscovery(QStringLiteral("http://127.0.0.1:9/oidc/.well-known/openid-configuration"));

// Returned as a pointer to the base error because the rows use it as the cause inside other
// errors. The object behind it is an HTTPError, which the "transport" row relies on when it casts
// the pointer back down.
std::shared_ptr<const Platform::Error> refused()
{
    return std::make_shared<HTTPError>(
        HTTPError::transport(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"), kDiscovery));
}

// The exception stores the static type E, so the argument has to be passed as its concrete type.
// Passing a reference to a base class would keep just the base part, and a handler for the derived
// type would not match.
template <typename E>
std::exception_ptr failure(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// These sentences stand for whole groups of failures, so several rows share each constant. A
// change of wording is made here once, while a sentence that belongs to a single kind is spelled
// out in its row.
const QString kUnreachable = QStringLiteral("Could not reach the sign-in service.");
const QString kSignInAgain = QStringLiteral("Your sign-in has expired. Please sign in again.");
const QString kStartAgain = QStringLiteral("This sign-in has ended. Please start again.");
const QString kNotCompleted = QStringLiteral("Sign-in did not complete. Please try again.");
const QString kTimedOut = QStringLiteral("The request timed out.");

// Status and code stay fixed, so rows built with this differ in the message alone, and a different
// outcome can come from nothing else.
std::exception_ptr serviceSays(const QString& message)
{
    return failure(LogtoAPIError::serverError(400, LogtoErrorResponse{.code = QStringLiteral("guard.invalid"), .message = message}));
}

}  // namespace

class IdentityFailureMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void eachKindHasASentence_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("no discovery") << failure(LogtoError(OidcConfig::unableToFetchOidcConfig, refused())) << kUnreachable;
        // No cause is attached here, and the sentence is still the one for an unreachable service:
        // the kind alone is enough.
        QTest::newRow("no key set") << failure(LogtoError(JwkSet::unableToFetchJwkSet)) << kUnreachable;
        QTest::newRow("no sign-in page") << failure(LogtoError(SignIn::unableToReachSignInUri)) << kUnreachable;
        // Dereferencing the cast pointer copies the HTTPError out, so the exception holds the
        // transport error itself and not a wrapper around it.
        QTest::newRow("transport") << failure(*std::static_pointer_cast<const HTTPError>(refused())) << kUnreachable;
        // A request that ran into its time-out (idle, or past its deadline) says so.
        QTest::newRow("timed out") << failure(HTTPError::timedOut(kDiscovery)) << kTimedOut;
        // Same outer kind as the "no discovery" row, but with a time-out as its cause. The cause
        // decides the sentence, so a mapping that looked at the outer kind alone would fail here.
        QTest::newRow("discovery timed out")
            << failure(LogtoError(OidcConfig::unableToFetchOidcConfig, std::make_shared<HTTPError>(HTTPError::timedOut(kDiscovery))))
            << kTimedOut;
        QTest::newRow("token exchange") << failure(LogtoError(SignIn::unableToFetchToken)) << kNotCompleted;
        QTest::newRow("callback") << failure(LogtoError(SignIn::unexpectedSignInCallback)) << kNotCompleted;
        QTest::newRow("sign-in unknown") << failure(LogtoError(SignIn::unknownError)) << kNotCompleted;
        QTest::newRow("no refresh token") << failure(LogtoError(LogtoClientErrorTypes::AccessToken::noRefreshTokenFound)) << kSignInAgain;
        QTest::newRow("refresh refused") << failure(LogtoError(LogtoClientErrorTypes::AccessToken::unableToFetchTokenByRefreshToken))
                                         << kSignInAgain;
        QTest::newRow("no ID token") << failure(LogtoClientErrors::IdToken()) << kSignInAgain;
        QTest::newRow("no access token") << failure(AuthError::missingAccessToken()) << kSignInAgain;
        QTest::newRow("user info") << failure(LogtoError(UserInfo::unableToFetchUserInfo))
                                   << QStringLiteral("Could not load your account. Please try again.");
        QTest::newRow("sign-out") << failure(LogtoError(SignOut::unableToRevokeToken))
                                  << QStringLiteral("Could not sign out. Please try again.");
        QTest::newRow("stale") << failure(LogtoCredentialError())
                               << QStringLiteral("Your sign-in changed in the meantime. Please try again.");
        QTest::newRow("invalid e-mail") << failure(AuthError::invalidEmail()) << QStringLiteral("Enter a valid email address.");
        QTest::newRow("invalid phone") << failure(AuthError::invalidPhoneNumber())
                                       << QStringLiteral("Enter a valid phone number.");
        QTest::newRow("no session") << failure(AuthError::missingAuthSession()) << kStartAgain;
        QTest::newRow("no verification") << failure(AuthError::missingVerificationId()) << kStartAgain;
        // Texts of their own stay.
        QTest::newRow("contact session") << failure(ExistingAccountContactError::accountChanged())
                                         << ExistingAccountContactError::accountChanged().localizedDescription();
        QTest::newRow("service's own") << failure(LogtoAPIError(LogtoAPIError::Kind::userSuspended))
                                       << QStringLiteral("User account suspended");
        // An answer with a bad status means the service was reached, so the error keeps its own
        // text with the status in it and does not become the unreachable sentence.
        QTest::newRow("bad status") << failure(HTTPError::unacceptableStatusCode(503, kDiscovery))
                                    << QStringLiteral("Response status code was unacceptable: 503.");
        QTest::newRow("service out of reach") << failure(LogtoAPIError::networkError(refused())) << kUnreachable;
        // The service's own words are server text: shown without controls,
        // at most a sentence long, cut between user-perceived characters.
        QTest::newRow("service's message") << serviceSays(QStringLiteral("Wrong code.")) << QStringLiteral("Wrong code.");
        // The two direction marks and the bell are dropped, and the letters stay in their stored
        // order. The result is therefore "edoc gnorW" and not the "Wrong code" that the override
        // would have made it look like.
        QTest::newRow("service's message with controls")
            << serviceSays(QStringLiteral("\u202Eedoc gnorW\u202C\u0007")) << QStringLiteral("edoc gnorW");
        // The rows below are built from the limit itself, so they keep testing its edge when the
        // constant changes.
        const qsizetype length = Zarn::kServerSentenceLength;
        // Exactly at the limit nothing is cut and no ellipsis is added.
        QTest::newRow("service's message of a sentence")
            << serviceSays(QString(length, u'x')) << QString(length, u'x');
        // One character too many. The ellipsis counts towards the limit: with a limit of 10,
        // eleven characters would become nine and the ellipsis.
        QTest::newRow("service's long message")
            << serviceSays(QString(length + 1, u'x')) << QString(length - 1, u'x') + QStringLiteral("\u2026");
        // One visible character made of three emoji and two joiners, eight UTF-16 units in all. A
        // cut by units could split it and leave a dangling joiner.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        // A text keeps fewer emoji than a sentence has characters.
        static_assert(Zarn::ClusterBounds::kMaxEmoji < Zarn::kServerSentenceLength);
        // The emoji limit is reached before the sentence limit, which the assertion above
        // guarantees. The expected text is whole families with no ellipsis after them.
        QTest::newRow("service's long message of emoji")
            << serviceSays(family.repeated(length * 2)) << family.repeated(Zarn::ClusterBounds::kMaxEmoji);
        // Controls go before the length is measured. The marks alone are twice the limit, yet the
        // eleven characters after them come through uncut.
        QTest::newRow("service's long message with controls")
            << serviceSays(QStringLiteral("\u202E").repeated(length * 2) + QStringLiteral("Wrong code."))
            << QStringLiteral("Wrong code.");
    }

    void eachKindHasASentence()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QCOMPARE(Zarn::userFacingMessage(error), text);
    }

    // The log line says why: the address and the network's words.
    void theLogKeepsTheReason_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("summary");
        // Written out and not built from kDiscovery or refused(), so a change to either has to be
        // repeated here. The 1 is the numeric value of QNetworkReply::ConnectionRefusedError.
        const QString why = QStringLiteral(
            "The request to http://127.0.0.1:9/oidc/.well-known/openid-configuration failed with network error 1: "
            "Connection refused");
        // The summary names the error's type and kind, then a colon and the summary of its cause.
        QTest::newRow("discovery") << failure(LogtoError(OidcConfig::unableToFetchOidcConfig, refused()))
                                   << QStringLiteral("LogtoError<OidcConfig>.unableToFetchOidcConfig: ") + why;
        // Two levels of cause: the key set failed because discovery failed because the connection
        // was refused. The causes are followed to the innermost one, so the address is not lost
        // behind the outer errors.
        QTest::newRow("key set after discovery")
            << failure(LogtoError(JwkSet::unableToFetchJwkSet, std::make_shared<LogtoError<OidcConfig>>(
                                                                   OidcConfig::unableToFetchOidcConfig, refused())))
            << QStringLiteral("LogtoError<JwkSet>.unableToFetchJwkSet: LogtoError<OidcConfig>.unableToFetchOidcConfig: ") +
                   why;
        // Without a cause the summary ends after the kind, with no trailing colon.
        QTest::newRow("no cause") << failure(LogtoError(SignIn::unableToFetchToken))
                                  << QStringLiteral("LogtoError<SignIn>.unableToFetchToken");
    }

    void theLogKeepsTheReason()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, summary);
        QCOMPARE(Zarn::signInFailureSummary(error), summary);
    }
};

ZARN_TEST_GUILESS_MAIN(IdentityFailureMessagesTest)
#include "tst_IdentityFailureMessages.moc"
