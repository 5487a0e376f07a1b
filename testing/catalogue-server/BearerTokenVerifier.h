#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <variant>

namespace ZarnTesting {

// Checks an "Authorization: Bearer <JWT>" value the way the wallpaper service
// does: HS256 with the shared secret, and the claims iss, sub, iat and
// metadata (six strings); authToken, when present, is a string.
class BearerTokenVerifier {
public:
    struct Rejected {
        QString reason;
    };
    using Result = std::variant<QJsonObject, Rejected>;  // the claims when accepted

    explicit BearerTokenVerifier(QByteArray secret) : secret_(std::move(secret)) {}

    Result verify(const QByteArray& authorization) const;

private:
    QByteArray secret_;
};

}  // namespace ZarnTesting
