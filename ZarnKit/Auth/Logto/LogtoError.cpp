/*
 * Gives the identity client's error enumerations their text. Three constexpr tables pair
 * enumerators with strings and answer lookups by value or by string, while the enumerations with a
 * single case return a constant. The caseName() and typeName() overloads let the LogtoError
 * template build its description for whichever enumeration it is instantiated with.
 * genericErrorDescription() supplies the sentence for errors that have no wording of their own.
 */
#include "LogtoError.h"

#include "Platform/RawEnum.h"

namespace ZarnKit {

namespace LogtoClientErrorTypes {

namespace {

// These strings serve caseName(), toRaw() and signInFromRaw() alike, so changing one alters both
// the error's description and the raw value that can be read back.
constexpr auto kSignIn = Platform::makeRawValueTable<SignIn>(
    std::pair{SignIn::unknownError, "unknownError"}, std::pair{SignIn::authFailed, "authFailed"},
    std::pair{SignIn::unableToConstructRedirectUri, "unableToConstructRedirectUri"},
    std::pair{SignIn::unableToConstructAuthUri, "unableToConstructAuthUri"},
    std::pair{SignIn::unableToFetchToken, "unableToFetchToken"},
    std::pair{SignIn::unexpectedSignInCallback, "unexpectedSignInCallback"},
    std::pair{SignIn::unableToReachSignInUri, "unableToReachSignInUri"},
    std::pair{SignIn::unableToParseRedirectResponse, "unableToParseRedirectResponse"},
    std::pair{SignIn::missingDirectResponseUri, "missingDirectResponseUri"},
    std::pair{SignIn::missingConnectorId, "missingConnectorId"});

constexpr auto kSignOut = Platform::makeRawValueTable<SignOut>(
    std::pair{SignOut::unableToRevokeToken, "unableToRevokeToken"});

// Read only by caseName(): this enumeration has no raw-value functions, so its strings appear in
// descriptions alone.
constexpr auto kAccessToken = Platform::makeRawValueTable<AccessToken>(
    std::pair{AccessToken::noRefreshTokenFound, "noRefreshTokenFound"},
    std::pair{AccessToken::unableToFetchTokenByRefreshToken, "unableToFetchTokenByRefreshToken"});

}  // namespace

QString caseName(SignIn value) { return kSignIn.toRaw(value); }
QString caseName(SignOut value) { return kSignOut.toRaw(value); }
QString caseName(AccessToken value) { return kAccessToken.toRaw(value); }
// The argument only selects the overload. A second enumerator added to one of these three
// enumerations would get the same name until the value is looked at.
QString caseName(OidcConfig) { return QStringLiteral("unableToFetchOidcConfig"); }
QString caseName(UserInfo) { return QStringLiteral("unableToFetchUserInfo"); }
QString caseName(JwkSet) { return QStringLiteral("unableToFetchJwkSet"); }

QString typeName(SignIn) { return QStringLiteral("SignIn"); }
QString typeName(SignOut) { return QStringLiteral("SignOut"); }
QString typeName(AccessToken) { return QStringLiteral("AccessToken"); }
QString typeName(OidcConfig) { return QStringLiteral("OidcConfig"); }
QString typeName(UserInfo) { return QStringLiteral("UserInfo"); }
QString typeName(JwkSet) { return QStringLiteral("JwkSet"); }

QString toRaw(SignIn value) { return kSignIn.toRaw(value); }
QString toRaw(SignOut value) { return kSignOut.toRaw(value); }
std::optional<SignIn> signInFromRaw(const QString& raw) { return kSignIn.fromRaw(raw); }
std::optional<SignOut> signOutFromRaw(const QString& raw) { return kSignOut.fromRaw(raw); }

}  // namespace LogtoClientErrorTypes

// The index is the enumerator's position counted from zero, so reordering an enumeration changes
// the text. LogtoError with SignIn::unableToFetchToken, the fifth case, gives
// "(ZarnKit.LogtoError<SignIn> error 4.)".
QString genericErrorDescription(const QString& typeName, int caseIndex)
{
    return QStringLiteral("The operation couldn’t be completed. (ZarnKit.%1 error %2.)").arg(typeName).arg(caseIndex);
}

namespace LogtoClientErrors {

std::optional<IdToken::Kind> IdToken::fromRaw(const QString& raw)
{
    // The match is exact and case-sensitive; other text, the empty string included, gives none.
    if (raw == QLatin1String("notAuthenticated")) return Kind::notAuthenticated;
    return std::nullopt;
}

}  // namespace LogtoClientErrors

}  // namespace ZarnKit
