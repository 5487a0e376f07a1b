/*
 * The checks work on a status or a pair of addresses alone and keep no state between calls; only
 * the credential step changes anything, namely the request it is given.
 */
#include "RedirectRules.h"

namespace Platform::RedirectRules {

namespace {
bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
}  // namespace

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    // port() is -1 when the address names none, so a host with :443 written out and the same host
    // without it count as different origins.
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

std::optional<QString> refusalReason(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme();
    // A relative address has an empty scheme and is refused here, shown as "?", so `to` must be
    // resolved beforehand.
    if (!isWebScheme(scheme))
        return QStringLiteral("Refused a redirect to the \"%1\" scheme.").arg(scheme.isEmpty() ? QStringLiteral("?") : scheme);
    if (from.scheme() == QLatin1String("https") && scheme == QLatin1String("http"))
        return QStringLiteral("Refused a redirect from https to http.");
    return std::nullopt;
}

const QList<QByteArray>& credentialHeaders()
{
    static const QList<QByteArray> headers{QByteArrayLiteral("Authorization"), QByteArrayLiteral("Cookie")};
    return headers;
}

void stripCredentialsForHop(QNetworkRequest& request, const QUrl& from, const QUrl& to)
{
    if (isSameOrigin(from, to)) return;
    // A null value removes the header.
    for (const QByteArray& name : credentialHeaders()) request.setRawHeader(name, QByteArray());
}

}  // namespace Platform::RedirectRules
