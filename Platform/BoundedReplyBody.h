#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>

#include <functional>

namespace Platform {

// Far above any real JSON answer of the program's services.
inline constexpr qint64 kMaximumJSONBodySize = 4 * 1024 * 1024;
// What is read of an answer that is not a success (the text of its error).
inline constexpr qint64 kMaximumErrorBodyPrefix = 64 * 1024;

// Reads a reply's body as it arrives, never more than a limit: a success
// (2xx) whose "Content-Length" or streamed size passes `limit` is refused and
// the transfer aborted; of any other answer only the first
// kMaximumErrorBodyPrefix bytes are kept, then the transfer ends. Qt's own
// buffer is kept small too. A child of the reply, made before the reply runs.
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

    BoundedReplyBody(QNetworkReply* reply, qint64 limit, SuccessCheck acceptsSuccess = {});

    qint64 limit() const { return limit_; }
    // Once the reply finished.
    Outcome outcome() const { return outcome_; }
    // Whether this reader ended the transfer (the reply then reports
    // OperationCanceledError, which is none of the caller's failures).
    bool endedTransfer() const { return outcome_ != Outcome::complete; }
    QByteArray takeBody();

private:
    void readHeaders();
    void readAvailable();
    qint64 capacity() const;

    QNetworkReply* reply_;
    qint64 limit_;
    SuccessCheck acceptsSuccess_;
    bool success_ = true;
    QByteArray body_;
    Outcome outcome_ = Outcome::complete;
};

}  // namespace Platform
