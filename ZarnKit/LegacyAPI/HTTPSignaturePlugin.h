#pragma once

#include "LegacyPlugins.h"

#include "ZarnKit/API/HTTPHeaders.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ZarnKit::Legacy {

enum class SignatureAlgorithm { hmacSHA1, hmacSHA256, hmacSHA512 };
// "hmac-sha1", "hmac-sha256", "hmac-sha512".
QString algorithmName(SignatureAlgorithm algorithm);

// The header fields a signature covers, in the order given.
using SignedHeaders = QList<HTTPHeaders::Field>;

struct Signature {
    QString signingString;
    QString signature;    // Base64 of the HMAC
    QString headerValue;  // of the "Signature" header
};

// Adds a "Signature" header over the method, the path and the "Host",
// "Content-Type" and "ZARN-" headers the request holds (names compared
// exactly), keyed with the secret's UTF-8 bytes.
class HTTPSignaturePlugin : public LegacyRequestPlugin {
public:
    explicit HTTPSignaturePlugin(QString secret) : secret_(std::move(secret)) {}

    HTTPRequest prepare(HTTPRequest request, const ZarnAPI& target) const override;

    // The fields a request's headers contribute to its signature.
    static SignedHeaders keptHeaders(const HTTPHeaders& headers);
    static Signature sign(const QString& secret, SignatureAlgorithm algorithm, const QString& keyId,
                          const QString& path, const QString& method, const SignedHeaders& headers);
    // "<name lowercased, trimmed>: <values joined by ', '>" per name, joined by line feeds.
    static QString headerLines(const SignedHeaders& headers);
    // The names, each once, lowercased, joined by `separator`.
    static QString headerNames(const QString& separator, const SignedHeaders& headers);

private:
    QString secret_;
};

}  // namespace ZarnKit::Legacy
