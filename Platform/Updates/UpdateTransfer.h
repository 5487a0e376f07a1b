#pragma once

#include "Platform/Cancellation.h"
#include "Platform/RedirectLoop.h"
#include "Platform/TrustedServiceURL.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>

namespace Platform {

// Whether the updater may fetch from `url`: https, or http to a loopback
// host where `plainHTTP` allows it.
bool isAllowedUpdateURL(const QUrl& url, PlainHTTP plainHTTP = PlainHTTP::loopbackHosts);

// What the feed at `feedURL` and its items may be fetched over: plain http
// to a loopback host only for a feed of a loopback host (the tests', the run
// command's); an https feed's items, and every redirect, are https.
PlainHTTP updatePlainHTTP(const QUrl& feedURL);

// One request of the updater through the program's redirect loop, with its
// usual deadlines; a final answer from an address the updater may not fetch
// from is refused before its body is read.
struct UpdateRequest {
    QUrl url;
    // Whether it, and every address it is redirected to, may be plain http to a loopback host.
    PlainHTTP plainHTTP = PlainHTTP::refused;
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
