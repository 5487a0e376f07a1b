#include "ConnectionGuard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <sys/socket.h>

namespace ZarnTesting {

namespace {
// Longer than any method the server knows, so a line without a space is no request.
constexpr qsizetype kLongestMethod = 16;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
    }
}
}  // namespace

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const ConnectionLimits& limits)
    : QObject(socket), socket_(socket), limits_(limits), deadline_(new QTimer(this))
{
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, [this] {
        if (refused_) {
            socket_->abort();  // the client kept the refused connection open
            return;
        }
        refuse(408, "the request was not complete in time");
    });
    connect(socket_, &QTcpSocket::readyRead, this, &ConnectionGuard::readPending);
}

void ConnectionGuard::readPending()
{
    if (refused_) {
        discardPending();
        return;
    }
    // The HTTP server reads everything at every readyRead, after this slot, so
    // what is available now is what arrived since.
    if (!follow(socket_->peek(socket_->bytesAvailable()))) discardPending();
}

bool ConnectionGuard::follow(QByteArray bytes)
{
    while (!bytes.isEmpty()) {
        if (inBody_) {
            const qsizetype taken = static_cast<qsizetype>(std::min<qint64>(bodyBytesRemaining_, bytes.size()));
            bodyBytesRemaining_ -= taken;
            bytes.remove(0, taken);
            if (bodyBytesRemaining_ == 0) {
                inBody_ = false;
                deadline_->stop();
            }
            continue;
        }
        if (head_.isEmpty()) deadline_->start(limits_.incompleteRequestTimeout);
        const qsizetype searchFrom = std::max<qsizetype>(0, head_.size() - 3);
        const qsizetype appended = std::min(bytes.size(), limits_.maximumHeaderBytes + 1 - head_.size());
        head_.append(bytes.left(appended));
        bytes.remove(0, appended);

        const qsizetype end = head_.indexOf("\r\n\r\n", searchFrom);
        if (end < 0) {
            if (!checkRequestLine()) return false;
            if (head_.size() > limits_.maximumHeaderBytes) {
                refuse(431, "the request head is too large");
                return false;
            }
            continue;  // bytes is empty: the head goes on in a later read
        }
        const qsizetype headLength = end + 4;
        if (!checkRequestLine() || !checkHead(headLength)) return false;
        bytes.prepend(head_.mid(headLength));
        head_.clear();
        inBody_ = bodyBytesRemaining_ > 0;
        if (!inBody_) deadline_->stop();
    }
    return true;
}

bool ConnectionGuard::checkRequestLine()
{
    const qsizetype lineEnd = head_.indexOf("\r\n");
    const QByteArray line = lineEnd < 0 ? head_ : head_.left(lineEnd);
    const qsizetype methodEnd = line.indexOf(' ');
    if (methodEnd < 0) {
        if (line.size() <= kLongestMethod) return true;
        refuse(400, "malformed request line");
        return false;
    }
    // Until the second space arrives, the target is at least this long.
    const qsizetype targetEnd = line.indexOf(' ', methodEnd + 1);
    const qsizetype targetLength = (targetEnd < 0 ? line.size() : targetEnd) - methodEnd - 1;
    if (targetLength <= limits_.maximumURLLength) return true;
    refuse(414, "the URL is longer than " + QByteArray::number(limits_.maximumURLLength) + " bytes");
    return false;
}

bool ConnectionGuard::checkHead(qsizetype headLength)
{
    bodyBytesRemaining_ = 0;
    const QList<QByteArray> lines = head_.left(headLength - 4).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool isNumber = false;
            const qint64 length = value.toLongLong(&isNumber);
            if (!isNumber || length < 0) {
                refuse(400, "malformed Content-Length");
                return false;
            }
            if (length > limits_.maximumBodyBytes) {
                refuse(413, "the body is larger than " + QByteArray::number(limits_.maximumBodyBytes) + " bytes");
                return false;
            }
            bodyBytesRemaining_ = length;
        } else if (name == "transfer-encoding" && value.toLower() != "identity") {
            refuse(411, "send the body with a Content-Length");
            return false;
        }
    }
    return true;
}

void ConnectionGuard::refuse(int status, const QByteArray& message)
{
    refused_ = true;
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(message)}}).toJson(QJsonDocument::Compact);
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
    // Close only our side once the answer is out, and keep reading: closing with
    // unread bytes would reset the connection and could lose the answer.
    const auto shutDownWhenSent = [this] {
        if (socket_->bytesToWrite() == 0) ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    };
    connect(socket_, &QTcpSocket::bytesWritten, this, shutDownWhenSent);
    socket_->flush();
    shutDownWhenSent();
    deadline_->start(limits_.incompleteRequestTimeout);
    head_.clear();
}

void ConnectionGuard::discardPending()
{
    // The HTTP server reads inside a transaction, which would keep every byte.
    if (socket_->isTransactionStarted()) socket_->commitTransaction();
    socket_->skip(socket_->bytesAvailable());
}

GuardedTcpServer::GuardedTcpServer(ConnectionLimits limits, QObject* parent) : QTcpServer(parent), limits_(limits) {}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Answers go out as they are written, as web servers send them (nginx's
    // tcp_nodelay): otherwise a small head waits for the client's delayed
    // acknowledgement, some 40 ms on a kept-alive connection.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Made before the HTTP server sees the socket, so the guard's slot runs first.
    new ConnectionGuard(socket, limits_);
    connections_.removeIf([](const QPointer<QTcpSocket>& known) { return known.isNull(); });
    connections_.append(socket);
    addPendingConnection(socket);
}

QList<QTcpSocket*> GuardedTcpServer::connections() const
{
    QList<QTcpSocket*> open;
    for (const QPointer<QTcpSocket>& socket : connections_)
        if (socket) open.append(socket);
    return open;
}

QTcpSocket* GuardedTcpServer::connectionFrom(quint16 peerPort) const
{
    for (QTcpSocket* socket : connections())
        if (socket->peerPort() == peerPort) return socket;
    return nullptr;
}

}  // namespace ZarnTesting
