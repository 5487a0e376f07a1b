#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace Platform::RedirectRules {

// 301, 302, 303, 307 and 308.
bool isRedirectStatus(int status);

// Scheme, host and port alike.
bool isSameOrigin(const QUrl& a, const QUrl& b);

// Why a redirect from `from` to `to` must not be followed; none when it may.
// Only http and https are followed, and never from https down to http, so a
// server cannot make the program open a local file, a data: or qrc: address
// or another protocol.
std::optional<QString> refusalReason(const QUrl& from, const QUrl& to);

// The network error that goes with a refused redirect.
inline constexpr QNetworkReply::NetworkError kRefusedRedirectError = QNetworkReply::ProtocolUnknownError;

// Headers that carry credentials ("Authorization", "Cookie"): they go only to
// the origin they were made for.
const QList<QByteArray>& credentialHeaders();
bool carriesCredentials(const QNetworkRequest& request);
// Drops the credential headers from `request` when `to` is another origin than `from`.
void stripCredentialsForHop(QNetworkRequest& request, const QUrl& from, const QUrl& to);

// For a plain QNetworkAccessManager request that lets Qt follow redirects:
// set up the request with prepare(), then watch() its reply. Each hop is
// checked with refusalReason(); since Qt would forward the credential headers,
// a request carrying them is not followed to another origin. A refused hop
// aborts the reply (its error is then OperationCanceledError) and the guard
// keeps the reason.
void prepare(QNetworkRequest& request);

class RedirectGuard : public QObject {
    Q_OBJECT
public:
    // A child of `reply`, so it goes with it.
    static RedirectGuard* watch(QNetworkReply* reply);

    const std::optional<QString>& refusal() const { return refusal_; }

private:
    explicit RedirectGuard(QNetworkReply* reply);
    void check(const QUrl& target);

    QNetworkReply* reply_;
    QUrl current_;
    std::optional<QString> refusal_;
};

}  // namespace Platform::RedirectRules
