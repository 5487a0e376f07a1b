#pragma once

#include "Platform/Error.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace ZarnKit {

// What failed in a request of the identity client, one enumeration per area.
namespace LogtoClientErrorTypes {

enum class SignIn {
    unknownError,
    authFailed,
    unableToConstructRedirectUri,
    unableToConstructAuthUri,
    unableToFetchToken,
    unexpectedSignInCallback,
    unableToReachSignInUri,
    unableToParseRedirectResponse,
    missingDirectResponseUri,
    missingConnectorId,
};

enum class SignOut {
    unableToRevokeToken,
};

enum class AccessToken {
    noRefreshTokenFound,
    unableToFetchTokenByRefreshToken,
};

enum class OidcConfig {
    unableToFetchOidcConfig,
};

enum class UserInfo {
    unableToFetchUserInfo,
};

enum class JwkSet {
    unableToFetchJwkSet,
};

// Case names, which are also the raw values of SignIn and SignOut.
QString caseName(SignIn value);
QString caseName(SignOut value);
QString caseName(AccessToken value);
QString caseName(OidcConfig value);
QString caseName(UserInfo value);
QString caseName(JwkSet value);

// The short type name used in descriptions ("SignIn", "AccessToken", ...).
QString typeName(SignIn);
QString typeName(SignOut);
QString typeName(AccessToken);
QString typeName(OidcConfig);
QString typeName(UserInfo);
QString typeName(JwkSet);

QString toRaw(SignIn value);
QString toRaw(SignOut value);
std::optional<SignIn> signInFromRaw(const QString& raw);
std::optional<SignOut> signOutFromRaw(const QString& raw);

}  // namespace LogtoClientErrorTypes

// The generic text of an error that has none of its own.
QString genericErrorDescription(const QString& typeName, int caseIndex);

// A failure of the identity client towards the service's OpenID Connect
// endpoints: what failed, and the error that caused it, when there is one.
template <typename T>
class LogtoError : public Platform::Error {
public:
    explicit LogtoError(T type, std::shared_ptr<const Platform::Error> innerError = nullptr)
        : type_(type), innerError_(std::move(innerError))
    {
    }

    T type() const { return type_; }
    const std::shared_ptr<const Platform::Error>& innerError() const { return innerError_; }

    QString describe() const override
    {
        const QString inner = innerError_ ? QStringLiteral("Optional(%1)").arg(innerError_->describe())
                                          : QStringLiteral("nil");
        return QStringLiteral("LogtoError<%1>(type: %2, innerError: %3)")
            .arg(LogtoClientErrorTypes::typeName(type_), LogtoClientErrorTypes::caseName(type_), inner);
    }
    QString localizedDescription() const override
    {
        return genericErrorDescription(QStringLiteral("LogtoError<%1>").arg(LogtoClientErrorTypes::typeName(type_)),
                                       static_cast<int>(type_));
    }

private:
    T type_;
    std::shared_ptr<const Platform::Error> innerError_;
};

namespace LogtoClientErrors {

// No ID token is held.
class IdToken : public Platform::Error {
public:
    enum class Kind { notAuthenticated };

    explicit IdToken(Kind kind = Kind::notAuthenticated) : kind_(kind) {}
    Kind kind() const { return kind_; }
    static QString toRaw(Kind) { return QStringLiteral("notAuthenticated"); }
    static std::optional<Kind> fromRaw(const QString& raw);

    QString describe() const override { return toRaw(kind_); }
    QString localizedDescription() const override
    {
        return genericErrorDescription(QStringLiteral("LogtoClientErrors.IdToken"), static_cast<int>(kind_));
    }

private:
    Kind kind_;
};

}  // namespace LogtoClientErrors

}  // namespace ZarnKit
