/*
 * Judges a service URL by its text alone, with no name lookup, asking the loopback test only when
 * plain http is allowed, and filters repeated refusals through one remembered text kept under a
 * mutex.
 */
#include "TrustedServiceURL.h"

#include <QHostAddress>
#include <QUrl>

namespace Platform {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isTrustedServiceURL(const QString& text, PlainHTTP plainHTTP)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const bool secure = url.scheme() == QLatin1String("https");
    const bool localPlain = plainHTTP == PlainHTTP::loopbackHosts && url.scheme() == QLatin1String("http") &&
                            isLoopbackHost(url.host());
    if (!secure && !localPlain) return false;
    // QUrl drops an empty user info ("https://@host"); the text still names one.
    const QString authority = text.section(QStringLiteral("//"), 1).section(QLatin1Char('/'), 0, 0);
    return url.userInfo().isEmpty() && !authority.contains(QLatin1Char('@'));
}

bool RefusalNotice::isNew(const QString& text)
{
    std::lock_guard lock(mutex_);
    // Only the latest text is kept: A, A, B, A answers true, false, true, true.
    if (text == lastRefused_) return false;
    lastRefused_ = text;
    return true;
}

}  // namespace Platform
