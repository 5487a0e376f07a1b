#pragma once

#include "Platform/Error.h"

#include <QNetworkReply>

namespace ZarnPublicAPI {

// A request that got no answer: the transport failed, timed out or was aborted.
class ZarnNetworkError : public Platform::Error {
public:
    ZarnNetworkError(QNetworkReply::NetworkError code, QString message) : code_(code), message_(std::move(message)) {}

    QNetworkReply::NetworkError code() const { return code_; }
    QString message() const { return message_; }
    bool isTimeout() const { return code_ == QNetworkReply::TimeoutError; }

    QString describe() const override;
    QString localizedDescription() const override { return message_; }

private:
    QNetworkReply::NetworkError code_;
    QString message_;
};

}  // namespace ZarnPublicAPI
