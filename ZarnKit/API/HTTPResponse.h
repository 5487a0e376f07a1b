#pragma once

#include "HTTPError.h"
#include "HTTPHeaders.h"
#include "JSONCoding.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <memory>

namespace ZarnKit {

// One answer as it came: status, the final URL, the header fields in the
// order sent, the body.
struct HTTPResponse {
    int statusCode = 0;
    QUrl url;
    HTTPHeaders headers;
    QByteArray body;
    QByteArray requestMethod;  // of the request this answers

    // The "Content-Type" without parameters, in lower case; empty without one.
    QByteArray mimeType() const;

    // Status 200 to 299, then, for a non-empty body, a MIME type among
    // `acceptable` ("type/subtype", either part "*"). Throws HTTPError.
    void validate(const QList<QByteArray>& acceptable) const;

    // The body; an empty one is allowed only for 204, 205 or a HEAD request,
    // else it throws HTTPError::Kind::emptyBody.
    QByteArray data() const;

    // The body decoded as T. An empty body throws HTTPError::Kind::emptyBody, a
    // body that is not T's JSON throws HTTPError::Kind::decoding.
    template <typename T>
    T decode(JSONDecoder decoder = JSONDecoder::pipeline) const
    {
        if (body.isEmpty()) throw HTTPError::emptyBody(statusCode, url);
        try {
            return decodeJSON<T>(body, decoder);
        } catch (const Platform::Json::DecodingError& error) {
            throw HTTPError::decoding(std::make_shared<Platform::Json::DecodingError>(error), statusCode, url);
        }
    }
};

// The MIME types a request with these headers accepts: its "Accept" list
// without parameters, or "*/*" without one.
QList<QByteArray> acceptableContentTypes(const HTTPHeaders& requestHeaders);

}  // namespace ZarnKit
