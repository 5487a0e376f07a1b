#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <chrono>

class QTcpSocket;
class QTimer;

namespace ZarnTesting {

// What one connection may send before the server refuses it. Qt HttpServer 6.4
// has no limits of its own: it buffers any URL and body in full.
struct ConnectionLimits {
    qsizetype maximumURLLength = 16 * 1024;         // the request target; longer: 414
    qsizetype maximumHeaderBytes = 64 * 1024;       // request line and headers; more: 431
    qsizetype maximumBodyBytes = 8 * 1024 * 1024;   // a larger Content-Length: 413
    // A request begun but not complete this long after its first byte: 408, and
    // the connection is closed. Idle connections between requests are left alone.
    std::chrono::milliseconds incompleteRequestTimeout{10000};
};

// Watches the bytes of one connection ahead of the HTTP server (its readyRead
// slot runs first) and answers a request that breaks a limit itself: the
// status, "Connection: close", then it discards whatever still comes until
// the client closes or the time-out passes. Owned by the socket.
class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket* socket, const ConnectionLimits& limits);

private:
    void readPending();
    // Follows the requests in `bytes`; false once one is refused.
    bool follow(QByteArray bytes);
    bool checkRequestLine();
    bool checkHead(qsizetype headLength);
    void refuse(int status, const QByteArray& message);
    void discardPending();

    QTcpSocket* socket_;
    ConnectionLimits limits_;
    QTimer* deadline_;
    QByteArray head_;               // the current request's head so far
    qint64 bodyBytesRemaining_ = 0;  // of the current request, once its head is complete
    bool inBody_ = false;
    bool refused_ = false;
};

// A TCP server that puts a ConnectionGuard on every connection before handing
// it on, and knows its open connections (the HTTP server may reparent them).
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(ConnectionLimits limits, QObject* parent = nullptr);

    QList<QTcpSocket*> connections() const;
    // The open connection from the client's port `peerPort`, or null.
    QTcpSocket* connectionFrom(quint16 peerPort) const;

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    ConnectionLimits limits_;
    QList<QPointer<QTcpSocket>> connections_;
};

}  // namespace ZarnTesting
