#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <variant>

namespace ZarnTesting {

// Checks a user's access token (the "authToken" claim of a bearer token) the
// way a resource server does: an RS256 JWT signed by a key of the identity
// service's key set, issued by that service for this resource and not expired.
class AccessTokenVerifier {
public:
    struct Rejected {
        QString reason;
    };
    using Result = std::variant<QJsonObject, Rejected>;  // the claims when accepted

    // `keySet` is the service's JWKS document ({"keys": [...]}).
    AccessTokenVerifier(QString issuer, QString audience, QJsonObject keySet);

    // `now` in seconds since 1970.
    Result verify(const QString& token, qint64 now) const;

    const QString& issuer() const { return issuer_; }
    const QString& audience() const { return audience_; }

private:
    QString issuer_;
    QString audience_;
    QList<QJsonObject> keys_;
};

}  // namespace ZarnTesting
