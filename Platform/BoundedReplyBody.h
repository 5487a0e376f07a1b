#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QNetworkReply>
#include <QObject>

#include <functional>

namespace Platform {

// Far above any real JSON answer of the program's services.
inline constexpr qint64 kMaximumJSONBodySize = 4 * 1024 * 1024;
// What is read of an answer that is not a success (the text of its error, or
// a redirect's own body).
inline constexpr qint64 kMaximumErrorBodyPrefix = 64 * 1024;

// Reads a reply's body as it arrives, never more than a limit: a success
// (2xx) whose "Content-Length" or streamed size passes `limit` is refused and
// the transfer aborted; of any other answer only the first
// kMaximumErrorBodyPrefix bytes are kept, then the transfer ends. A success's
// body is kept, or handed piece by piece to a sink (a file download). Qt's own
// read-ahead is kept small too: the limit and a byte, at most 64 KiB (a sink's
// 64 KiB). A child of the reply, made before the reply runs
// and before anything else reads it (Platform::sendFollowingRedirects makes one
// for every hop).
class BoundedReplyBody : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        complete,     // the whole body, within its limit
        tooLarge,     // a success over the limit: refused, nothing kept
        errorPrefix,  // not a success: the prefix kept, the rest never read
        refused,      // a success whose headers `acceptsSuccess` refused: none of the body read
    };
    // Judges a success's headers before any of its body is read.
    using SuccessCheck = std::function<bool(const QNetworkReply&)>;
    // Takes each piece of a success's body as it arrives, in place of keeping it.
    using Sink = std::function<void(QNetworkReply& reply, QByteArrayView piece)>;

    BoundedReplyBody(QNetworkReply* reply, qint64 limit, SuccessCheck acceptsSuccess, Sink sink);

    qint64 limit() const { return limit_; }
    // Once the reply finished.
    Outcome outcome() const { return outcome_; }
    // Whether this reader ended the transfer (the reply then reports
    // OperationCanceledError, which is none of the caller's failures).
    bool endedTransfer() const { return outcome_ != Outcome::complete; }
    // What was kept (with a sink: only a failure's prefix).
    QByteArray takeBody();

private:
    void readHeaders();
    void readAvailable();
    qint64 capacity() const;

    QNetworkReply* reply_;
    qint64 limit_;
    SuccessCheck acceptsSuccess_;
    Sink sink_;
    bool success_ = true;
    QByteArray body_;
    qint64 taken_ = 0;
    Outcome outcome_ = Outcome::complete;
};

}  // namespace Platform
