/*
 * Judges an answer by its status and by the types its request accepts. Both the "Accept" list and
 * the answer's "Content-Type" pass through withoutParameters(), so the comparisons work on
 * trimmed, lower-case text.
 */
#include "HTTPResponse.h"

namespace ZarnKit {

namespace {
QByteArray withoutParameters(const QByteArray& mediaType)
{
    const qsizetype semicolon = mediaType.indexOf(';');
    return (semicolon < 0 ? mediaType : mediaType.left(semicolon)).trimmed().toLower();
}

bool matches(const QByteArray& acceptable, const QByteArray& mimeType)
{
    if (acceptable == "*/*" || acceptable == "*") return true;
    const qsizetype slash = acceptable.indexOf('/');
    const qsizetype typeSlash = mimeType.indexOf('/');
    // Without a slash on both sides there are no halves to compare, so only equal texts match.
    if (slash < 0 || typeSlash < 0) return acceptable == mimeType;
    const QByteArray type = acceptable.left(slash), subtype = acceptable.mid(slash + 1);
    return (type == "*" || type == mimeType.left(typeSlash)) && (subtype == "*" || subtype == mimeType.mid(typeSlash + 1));
}
}  // namespace

QByteArray HTTPResponse::mimeType() const
{
    const auto contentType = headers.value("Content-Type");
    return contentType ? withoutParameters(*contentType) : QByteArray();
}

void HTTPResponse::validate(const QList<QByteArray>& acceptable) const
{
    if (statusCode < 200 || statusCode > 299) throw HTTPError::unacceptableStatusCode(statusCode, url);
    // An empty body passes here whatever its type; data() and decode() decide whether it may be
    // empty.
    if (body.isEmpty()) return;
    const QByteArray type = mimeType();
    for (const QByteArray& candidate : acceptable)
        if (candidate == "*/*" || (!type.isEmpty() && matches(candidate, type))) return;
    throw HTTPError::unacceptableContentType(type, acceptable, statusCode, url);
}

QByteArray HTTPResponse::data() const
{
    if (body.isEmpty() && statusCode != 204 && statusCode != 205 && requestMethod != "HEAD")
        throw HTTPError::emptyBody(statusCode, url);
    return body;
}

QList<QByteArray> acceptableContentTypes(const HTTPHeaders& requestHeaders)
{
    const auto accept = requestHeaders.value("Accept");
    QList<QByteArray> types;
    if (accept)
        for (const QByteArray& part : accept->split(','))
            if (const QByteArray type = withoutParameters(part); !type.isEmpty()) types.push_back(type);
    // A header that holds no type, such as ",", counts like an absent one.
    if (types.isEmpty()) types.push_back("*/*");
    return types;
}

}  // namespace ZarnKit
