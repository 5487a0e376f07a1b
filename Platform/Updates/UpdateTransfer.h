#pragma once

#include "Platform/Cancellation.h"
#include "Platform/RedirectLoop.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>

namespace Platform {

// Whether the updater may fetch from `url`: https, or http to a loopback host.
bool isAllowedUpdateURL(const QUrl& url);

// One request of the updater through the program's redirect loop, with its
// usual deadlines; a final answer from an address the updater may not fetch
// from is refused before its body is read.
struct UpdateRequest {
    QUrl url;
    qint64 maximumBodySize = 0;
    CancellationToken cancellation;
    // Takes the body piece by piece in place of keeping it (a file).
    BoundedReplyBody::Sink receiveBody;
};

struct UpdateResponse {
    bool cancelled = false;
    bool tooLarge = false;  // a success over maximumBodySize: nothing of it kept
    QString failure;        // why no whole success came; empty when one did
    QByteArray body;        // the success's body, unless a sink took it

    bool succeeded() const { return !cancelled && failure.isEmpty(); }
};

QCoro::Task<UpdateResponse> sendUpdateRequest(QNetworkAccessManager* network, UpdateRequest request);

}  // namespace Platform
