/*
 * Watches a reply with a single-shot timer that each progress signal restarts, and aborts the
 * reply when the timer runs out.
 */
#include "ZarnReplyTimeout.h"

#include "Platform/NetworkReplyGuard.h"

namespace ZarnPublicAPI {

ZarnReplyTimeout::ZarnReplyTimeout(QNetworkReply* reply, std::chrono::milliseconds timeout) : QObject(reply)
{
    timer_.setSingleShot(true);
    timer_.setInterval(timeout);
    connect(&timer_, &QTimer::timeout, this, [this, reply] {
        // Set before abort(), which emits finished(), so that handlers of that signal already see
        // hasFired() as true.
        fired_ = true;
        reply->abort();
    });
    const auto restart = [this] { timer_.start(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, restart);
    connect(reply, &QNetworkReply::downloadProgress, this, restart);
    connect(reply, &QNetworkReply::uploadProgress, this, restart);
    connect(reply, &QNetworkReply::finished, &timer_, &QTimer::stop);
    // A finished reply emits no further finished() to stop the timer, which would then run out and
    // mark it as timed out.
    if (!reply->isFinished()) timer_.start();
    Platform::abortWhenApplicationEnds(reply);
}

}  // namespace ZarnPublicAPI
