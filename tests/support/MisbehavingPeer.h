#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace ZarnTest {

// A raw HTTP/1.1 peer on the loopback interface that answers each path as a
// test scripts it, byte for byte: wrong redirects, lying lengths, bodies that
// never end. Keeps the head of every request it receives.
class MisbehavingPeer : public QObject {
    Q_OBJECT
public:
    enum class Body {
        fixed,            // `body`, then the connection closes
        endlessChunked,   // chunk after chunk, never the last one
        endlessUntilClose,  // raw bytes with no length, never closing
        trickle,          // one byte of `body` a second (over and over), never closing
        slowly,           // `body` in kSlowPieces pieces, one every trickleIntervalMs, then the connection closes
    };
    static constexpr int kSlowPieces = 10;
    struct Answer {
        QByteArray head;  // status line and header lines, without the empty line
        QByteArray body;
        Body kind = Body::fixed;
    };

    // A 200 of `contentType` that announces 100,000 bytes and sends `body`
    // one byte a second, over and over, never ending.
    static Answer trickling(const QByteArray& contentType, QByteArray body = "x");

    // Listens on 127.0.0.1; returns the base address ("http://127.0.0.1:port").
    QUrl start();
    QUrl url(const QByteArray& path) const;

    void answer(const QByteArray& path, Answer answer) { answers_.insert(path, std::move(answer)); }
    // The answer of every path without one of its own (otherwise a 404).
    void answerOtherwise(Answer answer) { otherwise_ = std::move(answer); }

    // Heads of the requests received, in order ("GET /path HTTP/1.1\n..."),
    // and their bodies (as long as their "Content-Length" says).
    QList<QByteArray> heads;
    QList<QByteArray> bodies;
    qsizetype requestsFor(const QByteArray& path) const;
    // How often a trickling answer sends its next byte.
    int trickleIntervalMs = 1000;
    // Body bytes written on endless answers, and how many of their
    // connections the client has closed.
    qint64 endlessBytesSent = 0;
    int closedEndlessConnections = 0;

signals:
    void endlessConnectionClosed();

private:
    void read(QTcpSocket* socket);
    void feed(QTcpSocket* socket, Body kind);
    void trickle(QTcpSocket* socket, QByteArray body);
    void sendSlowly(QTcpSocket* socket, QByteArray body);

    QTcpServer server_;
    QHash<QByteArray, Answer> answers_;
    Answer otherwise_{.head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0"};
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// One header field of a request head. HTTP field names are case-insensitive
// (Qt 6.8 sends them in lower case, Qt 6.4 as the request spelt them), so
// names compare without case; values compare exactly.
struct HeaderField {
    QByteArray name;
    QByteArray value;
    bool operator==(const HeaderField& other) const
    {
        return name.compare(other.name, Qt::CaseInsensitive) == 0 && value == other.value;
    }
};
// For QCOMPARE's messages.
char* toString(const HeaderField& field);

// The header fields of `head` ("GET /path HTTP/1.1\nName: value\n..."), in order.
QList<HeaderField> headerFieldsOf(const QByteArray& head);
// Whether `head` carries `field` (see HeaderField).
bool carries(const QByteArray& head, const HeaderField& field);

// A local file that a redirect must never open: `text` written as
// "secret.json" in `folder`; returns its path.
QString writeLocalSecret(const QString& folder, const QByteArray& text);

}  // namespace ZarnTest
