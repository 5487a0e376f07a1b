#include "BoundedReplyBody.h"

#include <QNetworkRequest>

#include <algorithm>

namespace Platform {

namespace {
// Qt's read-ahead: a kept body's bound and a byte more (enough to tell that
// more comes), never more than this; a body handed to a sink streams with it.
constexpr qint64 kReadBufferSize = 64 * 1024;
}

BoundedReplyBody::BoundedReplyBody(QNetworkReply* reply, qint64 limit, SuccessCheck acceptsSuccess, Sink sink)
    : QObject(reply), reply_(reply), limit_(limit), acceptsSuccess_(std::move(acceptsSuccess)), sink_(std::move(sink))
{
    reply->setReadBufferSize(sink_ ? kReadBufferSize : std::min(kReadBufferSize, limit + 1));
    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedReplyBody::readHeaders);
    connect(reply, &QIODevice::readyRead, this, &BoundedReplyBody::readAvailable);
    // Before anyone awaiting `finished` takes the body.
    connect(reply, &QNetworkReply::finished, this, &BoundedReplyBody::readAvailable);
}

qint64 BoundedReplyBody::capacity() const { return success_ ? limit_ : std::min(limit_, kMaximumErrorBodyPrefix); }

void BoundedReplyBody::readHeaders()
{
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    const int code = status.toInt();
    success_ = code >= 200 && code <= 299;
    if (!success_ || outcome_ != Outcome::complete) return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    const bool bodyComes = reply_->operation() != QNetworkAccessManager::HeadOperation;
    if (acceptsSuccess_ && !acceptsSuccess_(*reply_)) {
        outcome_ = Outcome::refused;
    } else if (bodyComes && length.isValid() && length.toLongLong() > limit_) {
        outcome_ = Outcome::tooLarge;
    } else {
        return;
    }
    // Not inside Qt's own header handling, which would report its error twice.
    QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
}

void BoundedReplyBody::readAvailable()
{
    if (outcome_ != Outcome::complete || !reply_->isOpen()) return;
    while (reply_->bytesAvailable() > 0) {
        const qint64 room = capacity() - taken_;
        if (room <= 0) break;
        const QByteArray chunk = reply_->read(std::min(room, reply_->bytesAvailable()));
        if (chunk.isEmpty()) break;
        taken_ += chunk.size();
        if (sink_ && success_) {
            sink_(*reply_, chunk);
        } else {
            body_ += chunk;
        }
    }
    if (reply_->bytesAvailable() <= 0 || taken_ < capacity()) return;
    // More is coming than may be kept.
    if (success_) {
        outcome_ = Outcome::tooLarge;
        body_.clear();
    } else {
        outcome_ = Outcome::errorPrefix;
    }
    if (reply_->isRunning()) reply_->abort();
}

QByteArray BoundedReplyBody::takeBody()
{
    // Some replies (local files) hold their data without announcing it.
    readAvailable();
    return std::exchange(body_, {});
}

}  // namespace Platform

#include "moc_BoundedReplyBody.cpp"
