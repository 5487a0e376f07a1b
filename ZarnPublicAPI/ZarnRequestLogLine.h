#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace ZarnPublicAPI {

// The text of the body part of a request's log line, without "body=": at most
// the first 4,096 bytes as UTF-8, "<N binary bytes>" when they are not valid
// UTF-8, and a note of the bytes left out; empty for an empty body.
QString requestLogBodyText(const QByteArray& body);

// "GET <url>; duration=0.123s; status=200; body=..." for one answered request;
// the status part only for an HTTP answer, the body part only for a body.
QString requestLogLine(const QByteArray& method, const QUrl& url, double elapsedSeconds,
                       std::optional<int> statusCode, const QByteArray& body);

}  // namespace ZarnPublicAPI
