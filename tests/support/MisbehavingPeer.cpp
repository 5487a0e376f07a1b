/*
 * Scripted HTTP answers over loopback TCP. Each accepted socket gathers its request until head and
 * declared body are complete; the request is then recorded and the answer stored for its path, or
 * the fallback, is sent. Fixed answers are written at once, slow and trickled ones by a timer, and
 * endless ones whenever the socket's queue drains. Everything runs from socket and timer signals,
 * so the thread must run an event loop for requests to be answered.
 */
#include "MisbehavingPeer.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>

namespace ZarnTest {

namespace {
constexpr qint64 kPiece = 64 * 1024;
// Without this limit the loop in feed() would queue bytes for as long as the client stays
// connected.
constexpr qint64 kQueued = 256 * 1024;  // written ahead of what the client took

QByteArray pathOf(const QByteArray& head) { return head.split('\n').first().split(' ').value(1); }

// Gives 0 when the field is absent or not a number, and read() then takes the request to have no
// body.
qsizetype contentLengthOf(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return 0;
}
}  // namespace

MisbehavingPeer::Answer MisbehavingPeer::trickling(const QByteArray& contentType, QByteArray body)
{
    // The head ends without a line break because read() adds the break, the "Connection: close"
    // field and the empty line.
    return {"HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: 100000", std::move(body),
            Body::trickle};
}

QUrl MisbehavingPeer::start()
{
    // No port is given, so the system picks a free one. url() has the right port only after this
    // call.
    if (!server_.listen(QHostAddress::LocalHost)) qFatal("cannot listen");
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
}

QUrl MisbehavingPeer::url(const QByteArray& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()) + QString::fromLatin1(path));
}

qsizetype MisbehavingPeer::requestsFor(const QByteArray& path) const
{
    qsizetype count = 0;
    for (const QByteArray& head : heads)
        if (pathOf(head) == path) ++count;
    return count;
}

// Runs again for each arriving part, until the request is whole. For "POST /a HTTP/1.1",
// "Content-Length: 5" and the body "hello", `end` is 35, the body starts at 39, and the answer
// waits until the buffer holds 44 bytes.
void MisbehavingPeer::read(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = buffer.left(end).replace("\r", "");
    const qsizetype length = contentLengthOf(head);
    // The request's body is still coming.
    if (buffer.size() - (end + 4) < length) return;
    heads << head;
    bodies << buffer.mid(end + 4, length);
    buffers_.remove(socket);
    // One connection gets one answer: whatever the client sends after this request is not read as
    // another.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);

    const QByteArray path = pathOf(head);
    const Answer answer = answers_.value(path, otherwise_);
    socket->write(answer.head + "\r\nConnection: close\r\n\r\n");
    if (answer.kind == Body::fixed) {
        socket->write(answer.body);
        // Closes only after the queued bytes have been written, so the body is not cut short.
        socket->disconnectFromHost();
        return;
    }
    if (answer.kind == Body::slowly) {
        sendSlowly(socket, answer.body);
        return;
    }
    // Reached only by the kinds that never close by themselves, so fixed and slow answers are not
    // counted.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        ++closedEndlessConnections;
        emit endlessConnectionClosed();
    });
    if (answer.kind == Body::trickle) {
        trickle(socket, answer.body.isEmpty() ? QByteArray("x") : answer.body);
        return;
    }
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, kind = answer.kind] { feed(socket, kind); });
    // The first call starts the cycle, since bytesWritten comes only after something was written.
    feed(socket, answer.kind);
}

void MisbehavingPeer::feed(QTcpSocket* socket, Body kind)
{
    static const QByteArray piece(kPiece, 'x');
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kQueued) {
        // A chunk is its length in hex ("10000" for 65536), the data and a line break. Only the
        // data counts as sent.
        if (kind == Body::endlessChunked) socket->write(QByteArray::number(kPiece, 16) + "\r\n" + piece + "\r\n");
        else socket->write(piece);
        endlessBytesSent += kPiece;
    }
}

void MisbehavingPeer::trickle(QTcpSocket* socket, QByteArray body)
{
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [this, socket, body, next = qsizetype(0)]() mutable {
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        // The remainder starts the body over at its end, so `body` must not be empty; read() puts
        // "x" in its place.
        socket->write(body.mid(next % body.size(), 1));
        ++next;
        ++endlessBytesSent;
    });
    timer->start(trickleIntervalMs);
}

void MisbehavingPeer::sendSlowly(QTcpSocket* socket, QByteArray body)
{
    auto* timer = new QTimer(socket);
    // Rounded up, so that ten pieces always suffice: 25 bytes give pieces of 3, sent as eight full
    // ones and a last one of 1 byte.
    const qsizetype piece = (body.size() + kSlowPieces - 1) / kSlowPieces;
    connect(timer, &QTimer::timeout, socket, [socket, body, piece, next = qsizetype(0)]() mutable {
        if (socket->state() != QAbstractSocket::ConnectedState) return;
        socket->write(body.mid(next, piece));
        next += piece;
        if (next >= body.size()) socket->disconnectFromHost();
    });
    timer->start(trickleIntervalMs);
}

// QTest frees the text with delete[], which is why it is copied by qstrdup.
char* toString(const HeaderField& field) { return qstrdup(QByteArray(field.name + ": " + field.value).constData()); }

QList<HeaderField> headerFieldsOf(const QByteArray& head)
{
    QList<HeaderField> fields;
    for (const QByteArray& line : head.split('\n').mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) fields << HeaderField{line.left(colon), line.mid(colon + 1).trimmed()};
    }
    return fields;
}

bool carries(const QByteArray& head, const HeaderField& field) { return headerFieldsOf(head).contains(field); }

QString writeLocalSecret(const QString& folder, const QByteArray& text)
{
    const QString path = QDir(folder).filePath(QStringLiteral("secret.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) qFatal("cannot write the secret file");
    return path;
}

}  // namespace ZarnTest
