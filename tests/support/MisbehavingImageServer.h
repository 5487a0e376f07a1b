#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QUrl>

#include <optional>

namespace ZarnTest {

// A loopback HTTP peer that answers image requests the way a faulty or
// hostile server would: bodies of any size made while they are sent (never
// held), with or without a Content-Length, chunked without end, under any
// type. Runs on the thread that made it; one answer per connection.
class MisbehavingImageServer : public QObject {
    Q_OBJECT
public:
    // What one path answers.
    struct Answer {
        QByteArray contentType = "image/png";
        QByteArray prefix;  // the body's first bytes; filler follows
        // Total body bytes; none: chunked without end.
        std::optional<qint64> size;
        bool declaresLength = true;  // false: chunked, no Content-Length
        int status = 200;
        QByteArray extraHeaders;  // whole lines, each ending in "\r\n"
    };

    MisbehavingImageServer();

    QUrl url(const QString& path) const;
    void answer(const QString& path, Answer answer) { answers_.insert(path, std::move(answer)); }
    // Body bytes sent so far, over every connection.
    qint64 sentBodyBytes() const { return sent_; }
    // Connections not yet closed: while one is open, its answer may still be sending.
    int openConnections() const { return open_; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    qint64 sent_ = 0;
    int open_ = 0;
};

}  // namespace ZarnTest
