/*
 * Signs a request with an HMAC and writes the result to its "Signature" header. prepare() gathers
 * the path, the method and the kept headers, and sign() joins them into the signing string,
 * computes the HMAC and formats the header value. That value also lists the names of the signed
 * parts, in the order in which they were signed. The plugin has to run after whatever sets the
 * headers it covers.
 */
#include "HTTPSignaturePlugin.h"

#include "ZarnKit/Logging.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QStringList>

namespace ZarnKit::Legacy {

namespace {

QCryptographicHash::Algorithm digest(SignatureAlgorithm algorithm)
{
    switch (algorithm) {
    case SignatureAlgorithm::hmacSHA1: return QCryptographicHash::Sha1;
    case SignatureAlgorithm::hmacSHA256: return QCryptographicHash::Sha256;
    case SignatureAlgorithm::hmacSHA512: return QCryptographicHash::Sha512;
    }
    return QCryptographicHash::Sha512;
}

// The names in first-seen order, each once.
QList<QByteArray> distinctNames(const SignedHeaders& headers)
{
    // Both headerLines() and headerNames() take their order from here, which keeps the announced
    // names in step with the signed lines.
    QList<QByteArray> names;
    for (const auto& field : headers)
        if (!names.contains(field.name)) names << field.name;
    return names;
}

void logError(const QString& message)
{
    // The line number logged is that of this call, whichever message is passed.
    clogAt(LogLevel::error, message, QString::fromUtf8(__FILE__), QStringLiteral("prepare(_:target:)"), __LINE__);
}

}  // namespace

QString algorithmName(SignatureAlgorithm algorithm)
{
    switch (algorithm) {
    case SignatureAlgorithm::hmacSHA1: return QStringLiteral("hmac-sha1");
    case SignatureAlgorithm::hmacSHA256: return QStringLiteral("hmac-sha256");
    case SignatureAlgorithm::hmacSHA512: return QStringLiteral("hmac-sha512");
    }
    return {};
}

SignedHeaders HTTPSignaturePlugin::keptHeaders(const HTTPHeaders& headers)
{
    SignedHeaders kept;
    for (const auto& field : headers)
        if (field.name == "Host" || field.name == "Content-Type" || field.name.startsWith("ZARN-")) kept << field;
    return kept;
}

QString HTTPSignaturePlugin::headerLines(const SignedHeaders& headers)
{
    QStringList lines;
    // Repeated fields share one line at the place of the first: two "ZARN-A" fields with the
    // values 1 and 2 give "zarn-a: 1, 2".
    for (const QByteArray& name : distinctNames(headers)) {
        QStringList values;
        for (const auto& field : headers)
            if (field.name == name) values << QString::fromUtf8(field.value);
        lines << QString::fromUtf8(name).toLower().trimmed() + QStringLiteral(": ") + values.join(QStringLiteral(", "));
    }
    return lines.join(QLatin1Char('\n'));
}

QString HTTPSignaturePlugin::headerNames(const QString& separator, const SignedHeaders& headers)
{
    QStringList names;
    for (const QByteArray& name : distinctNames(headers)) names << QString::fromUtf8(name).toLower();
    return names.join(separator);
}

Signature HTTPSignaturePlugin::sign(const QString& secret, SignatureAlgorithm algorithm, const QString& keyId,
                                    const QString& path, const QString& method, const SignedHeaders& headers)
{
    Signature result;
    // For GET, the path /a and a Content-Type of text/plain this gives "(request-target): get /a",
    // a line feed and "content-type: text/plain". Without kept headers the string ends in the line
    // feed.
    result.signingString = QStringLiteral("(request-target): ") + method.toLower() + QLatin1Char(' ') + path +
                           QLatin1Char('\n') + headerLines(headers);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(result.signingString.toUtf8(), secret.toUtf8(), digest(algorithm));
    result.signature = QString::fromLatin1(mac.toBase64());
    const QString names =
        (QStringLiteral("(request-target) ") + headerNames(QStringLiteral(" "), headers)).toLower();
    // All four values go in through one arg call, so a percent sign in one of them is not taken
    // for a place marker.
    result.headerValue = QStringLiteral("keyId=\"%1\",algorithm=\"%2\",headers=\"%3\",signature=\"%4\"")
                             .arg(keyId, algorithmName(algorithm), names, result.signature);
    return result;
}

HTTPRequest HTTPSignaturePlugin::prepare(HTTPRequest request, const ZarnAPI&) const
{
    // Without a URL there is no path to sign, so the request is returned as it came.
    const auto url = request.url.url();
    if (!url) {
        logError(QStringLiteral("Missing url components"));
        return request;
    }
    const QString path = pathWithoutTrailingSlash(*url);
    // An empty method is signed as GET, while the request's own field stays empty.
    const QString method = request.method.isEmpty() ? QStringLiteral("GET") : QString::fromUtf8(request.method);
    try {
        const Signature signature = sign(secret_, SignatureAlgorithm::hmacSHA512, QStringLiteral("iOS"), path, method,
                                         keptHeaders(request.headers));
        // Changing the path, the method or a covered header after this point would leave the
        // signature not matching the request.
        request.headers.update("Signature", signature.headerValue.toUtf8());
    } catch (const std::exception& error) {
        logError(QStringLiteral("Couldn't create signature: ") + QString::fromUtf8(error.what()));
    }
    return request;
}

}  // namespace ZarnKit::Legacy
