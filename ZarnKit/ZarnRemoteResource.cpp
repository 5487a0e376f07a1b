#include "ZarnRemoteResource.h"

#include <QStringList>

namespace ZarnKit {

QString ZarnRemoteResource::cacheKey() const
{
    const QString absolute = url.toString(QUrl::FullyEncoded);
    if (!url.isValid() || !url.hasQuery()) return absolute;

    // Work on the encoded items so that every kept item stays byte for byte as it was.
    const QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    QStringList kept;
    for (const QString& item : items) {
        const QString name = QUrl::fromPercentEncoding(item.section(QLatin1Char('='), 0, 0).toUtf8());
        if (name != QLatin1String("sign")) kept.push_back(item);
    }

    QUrl rebuilt = url;
    // An empty, non-null query keeps the "?" when every item was dropped.
    rebuilt.setQuery(kept.isEmpty() ? QStringLiteral("") : kept.join(QLatin1Char('&')), QUrl::StrictMode);
    if (!rebuilt.isValid()) return absolute;
    return rebuilt.toString(QUrl::FullyEncoded);
}

}  // namespace ZarnKit
