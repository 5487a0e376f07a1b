/*
 * Serves prepared HTTP answers on a loopback port, with bodies of any size, even endless ones,
 * generated while they are sent. serve() waits for a complete request head, looks up the path and
 * writes the answer's head, then leaves the body to a BodyPump owned by the socket. The pump
 * refills the socket as it drains, which bounds the memory used, and adds to the server's shared
 * sent_ count. A connection carries one answer.
 */
#include "MisbehavingImageServer.h"

#include <QTcpSocket>

namespace ZarnTest {

namespace {
constexpr qint64 kSlice = 64 * 1024;
// More than this waiting in the socket and the peer waits for the client.
constexpr qint64 kMostQueued = 256 * 1024;

QByteArray statusText(int status)
{
    return status == 200 ? QByteArray("OK") : QByteArray("Answer");
}

// Sends one answer's body as the client takes it.
class BodyPump : public QObject {
public:
    BodyPump(QTcpSocket* socket, MisbehavingImageServer::Answer answer, qint64& sent)
        : QObject(socket), socket_(socket), answer_(std::move(answer)), sent_(sent)
    {
        connect(socket, &QTcpSocket::bytesWritten, this, &BodyPump::pump);
        pump();
    }

private:
    // Without a size there is no length to declare, so an endless body is chunked whatever
    // declaresLength says.
    bool chunked() const { return !answer_.size || !answer_.declaresLength; }

    void pump()
    {
        while (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesToWrite() < kMostQueued) {
            // A size of 100000 goes out as slices of 65536 and 34464 bytes; then nothing is left
            // and the answer ends.
            const qint64 left = answer_.size ? *answer_.size - position_ : kSlice;
            if (left <= 0) {
                if (chunked()) socket_->write("0\r\n\r\n");
                socket_->disconnectFromHost();
                return;
            }
            const QByteArray slice = next(qMin(left, kSlice));
            if (chunked()) socket_->write(QByteArray::number(slice.size(), 16) + "\r\n" + slice + "\r\n");
            else socket_->write(slice);
            position_ += slice.size();
            sent_ += slice.size();
        }
    }

    QByteArray next(qint64 count)
    {
        QByteArray slice(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = position_ + i;
            // The filler depends only on the offset in the body, not on how it is sliced; it
            // starts again from 0 at offset 251.
            slice[i] = at < answer_.prefix.size() ? answer_.prefix.at(at) : char(at % 251);
        }
        return slice;
    }

    QTcpSocket* socket_;
    MisbehavingImageServer::Answer answer_;
    qint64& sent_;
    qint64 position_ = 0;
};
}  // namespace

MisbehavingImageServer::MisbehavingImageServer()
{
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++open_;
            connect(socket, &QObject::destroyed, this, [this] { --open_; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl MisbehavingImageServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void MisbehavingImageServer::serve(QTcpSocket* socket)
{
    // readyRead can fire several times for one request. peek() leaves the bytes in place until the
    // blank line ending the head has come, and the property keeps later data from starting a
    // second answer.
    if (socket->property("answered").toBool() || !socket->peek(64 * 1024).contains("\r\n\r\n")) return;
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = socket->readLine().trimmed().split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1)) : QString();
    const auto found = answers_.constFind(path);
    Answer answer = found != answers_.constEnd() ? *found : Answer{.contentType = "text/plain", .prefix = "no such path", .size = 12, .status = 404};

    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + statusText(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty()) head += "Content-Type: " + answer.contentType + "\r\n";
    if (answer.size && answer.declaresLength) head += "Content-Length: " + QByteArray::number(*answer.size) + "\r\n";
    else head += "Transfer-Encoding: chunked\r\n";
    head += answer.extraHeaders + "Connection: close\r\n\r\n";
    socket->write(head);
    new BodyPump(socket, std::move(answer), sent_);
}

}  // namespace ZarnTest
