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
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

std::optional<QString> refusalReason(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme();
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

bool carriesCredentials(const QNetworkRequest& request)
{
    for (const QByteArray& name : credentialHeaders())
        if (request.hasRawHeader(name)) return true;
    return false;
}

void stripCredentialsForHop(QNetworkRequest& request, const QUrl& from, const QUrl& to)
{
    if (isSameOrigin(from, to)) return;
    // A null value removes the header.
    for (const QByteArray& name : credentialHeaders()) request.setRawHeader(name, QByteArray());
}

void prepare(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

RedirectGuard* RedirectGuard::watch(QNetworkReply* reply) { return new RedirectGuard(reply); }

RedirectGuard::RedirectGuard(QNetworkReply* reply) : QObject(reply), reply_(reply), current_(reply->url())
{
    connect(reply, &QNetworkReply::redirected, this, &RedirectGuard::check);
}

void RedirectGuard::check(const QUrl& target)
{
    const QUrl next = current_.resolved(target);
    refusal_ = refusalReason(current_, next);
    if (!refusal_ && !isSameOrigin(current_, next) && carriesCredentials(reply_->request()))
        refusal_ = QStringLiteral("Refused to send credentials to another origin on a redirect.");
    if (refusal_) {
        reply_->abort();
        return;
    }
    current_ = next;
    emit reply_->redirectAllowed();
}

}  // namespace Platform::RedirectRules
