#pragma once

#include <QString>
#include <QUrl>

namespace ZarnKit {

// A remote image for the image loader. Signed addresses of one image differ
// only in their "sign" query item, so the cache key leaves every such item out.
struct ZarnRemoteResource {
    explicit ZarnRemoteResource(QUrl url) : url(std::move(url)) {}

    QUrl url;

    QUrl downloadURL() const { return url; }
    QString cacheKey() const;

    friend bool operator==(const ZarnRemoteResource&, const ZarnRemoteResource&) = default;
};

}  // namespace ZarnKit
