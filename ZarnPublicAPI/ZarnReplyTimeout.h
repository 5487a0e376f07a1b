#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace ZarnPublicAPI {

// Aborts a reply that has gone `timeout` without any progress and remembers
// that it did, which Qt's own transfer time-out does not (it reports a plain
// cancellation). Lives as a child of the reply.
class ZarnReplyTimeout : public QObject {
    Q_OBJECT
public:
    ZarnReplyTimeout(QNetworkReply* reply, std::chrono::milliseconds timeout);

    bool hasFired() const { return fired_; }

private:
    QTimer timer_;
    bool fired_ = false;
};

}  // namespace ZarnPublicAPI
