/*
 * Builds the head of an HTTP/1.1 answer as raw bytes, up to and including the blank line; the body
 * is left to the caller.
 */
#include "HttpAnswer.h"

#include <QHttpServerResponder>
#include <QMetaEnum>

namespace ZarnTesting {

namespace {
// "NotFound" becomes "Not Found"; a status Qt does not name reads "Status".
QByteArray reasonPhrase(int status)
{
    const QMetaEnum codes = QMetaEnum::fromType<QHttpServerResponder::StatusCode>();
    const QByteArray name = codes.valueToKey(status);
    if (name.isEmpty()) return QByteArrayLiteral("Status");
    QByteArray phrase;
    for (const char c : name) {
        // A space precedes every capital but the first, so "ImATeapot" reads "Im A Teapot".
        if (c >= 'A' && c <= 'Z' && !phrase.isEmpty()) phrase += ' ';
        phrase += c;
    }
    return phrase;
}
}  // namespace

QByteArray httpAnswerHead(int status, const HttpHeaderList& headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // Names and values are written unchanged, so they must contain no line breaks.
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

}  // namespace ZarnTesting
