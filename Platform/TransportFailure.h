#pragma once

#include <QNetworkReply>
#include <QVariant>

namespace Platform {

// Failures of the connection itself (codes below 200: network and proxy
// layers). Other errors come with an answer that carries a status, which the
// caller judges by its status code.
inline bool isTransportFailure(QNetworkReply::NetworkError error, const QVariant& status)
{
    if (error == QNetworkReply::NoError) return false;
    return !status.isValid() || static_cast<int>(error) < 200;
}

}  // namespace Platform
