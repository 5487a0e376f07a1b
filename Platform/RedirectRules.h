#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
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
// Drops the credential headers from `request` when `to` is another origin than `from`.
void stripCredentialsForHop(QNetworkRequest& request, const QUrl& from, const QUrl& to);

}  // namespace Platform::RedirectRules
