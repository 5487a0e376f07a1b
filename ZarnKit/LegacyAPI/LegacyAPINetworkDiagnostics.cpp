/*
 * Writes the log lines that describe legacy network traffic and its failures.
 * LegacyAPINetworkMonitor collects redirects and metrics under the task's identifier while a task
 * runs, and on completion joins them into one line if the task failed, then drops them. The free
 * functions format the parts: URLs, responses, the process, metrics and errors, the last by way of
 * an ErrorReport that mirrors the chain of causes. The logging plugin uses several of them too.
 */
#include "LegacyAPINetworkDiagnostics.h"

#include "LegacyAPIError.h"

#include "ZarnKit/Logging.h"

#include "Velmora/Logging/LogExcerpt.h"

#include "Platform/BuildSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ZarnKit::Legacy {

namespace {

// Compared with the depth of the error being described, which starts at 0. The errors at depths 0
// to 4 still print their cause, so the deepest one shown is at depth 5.
constexpr int kMaximumUnderlyingDepth = 4;

QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString describeTransaction(const HTTPTransactionMetrics& transaction, qsizetype position)
{
    // Positions count from 0 but are shown from 1, so the first transaction is "#1".
    QStringList parts{
        QStringLiteral("#%1").arg(position + 1),
        QStringLiteral("request=") + describeURL(transaction.requestURL),
        QStringLiteral("response=") +
            describeURL(transaction.response ? std::optional(transaction.response->url) : std::nullopt),
        QStringLiteral("fetch=") + toString(transaction.fetchType),
        QStringLiteral("proxy=") + yesNo(transaction.proxyConnection),
        // Qt does not say whether a reply went over a connection it kept open.
        QStringLiteral("reused=") +
            (transaction.reusedConnection ? yesNo(*transaction.reusedConnection) : QStringLiteral("<unknown>")),
    };
    if (const auto& response = transaction.response) {
        parts << QStringLiteral("status=%1").arg(response->statusCode);
        if (const auto location = response->headers.value("Location")) {
            // A Location may be relative, so it is resolved against the answer's own URL: "c" sent
            // from the path /a/b is logged with the path /a/c. One that does not parse strictly is
            // left out of the line.
            const QUrl relative(QString::fromUtf8(*location), QUrl::StrictMode);
            if (relative.isValid()) parts << QStringLiteral("location=") + describeURL(response->url.resolved(relative));
        }
    }
    if (transaction.networkProtocolName)
        parts << QStringLiteral("protocol=") + sanitized(*transaction.networkProtocolName);
    return parts.join(QLatin1Char(' '));
}

}  // namespace

QString sanitized(const QString& text) { return Velmora::logExcerpt(text); }

QString describeURL(const std::optional<QUrl>& url)
{
    if (!url) return QStringLiteral("<none>");
    if (url->isValid() && !url->scheme().isEmpty()) {
        // The text is put together from chosen parts, so a user name, password or fragment in such
        // a URL does not appear in it.
        QString text = url->scheme() + QStringLiteral("://") + url->host(QUrl::FullyEncoded);
        // port() is -1 when the URL names no port, so a scheme's default port is shown only if it
        // was written out.
        if (url->port() >= 0) text += QStringLiteral(":%1").arg(url->port());
        text += url->path(QUrl::FullyEncoded);
        if (url->hasQuery()) text += QStringLiteral("?<redacted>");
        return sanitized(text);
    }
    return sanitized(url->toString(QUrl::FullyEncoded));
}

QString describeResponse(const std::optional<HTTPResponse>& response)
{
    if (!response) return QStringLiteral("<none>");
    // The URL goes in last, so that percent escapes in it, such as %20, are not read as place
    // markers by a later arg call.
    return QStringLiteral("status=%1 url=%2").arg(response->statusCode).arg(describeURL(response->url));
}

QString describeProcess()
{
    const QString bundle = Platform::BuildSettings::applicationId();
    return QStringLiteral("bundle=%1; process=%2")
        .arg(bundle.isEmpty() ? QStringLiteral("<unknown>") : bundle,
             QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

ErrorReport errorReport(const Platform::Error& error)
{
    // The code is the position in the Kind enumeration: 0 for statusCode, 1 for underlying, 2 for
    // decoding. Reordering the enumerators would change the logged codes. The cause is converted
    // by recursion, to the end of its chain; describeError() sets the limit on what is printed.
    if (const auto* legacy = dynamic_cast<const LegacyAPIError*>(&error)) {
        return {QStringLiteral("ZarnKit.Legacy.LegacyAPIError"), static_cast<qint64>(legacy->kind()),
                legacy->localizedDescription(),
                legacy->response() ? std::optional(legacy->response()->url) : std::nullopt,
                legacy->cause() ? std::make_shared<ErrorReport>(errorReport(*legacy->cause())) : nullptr};
    }
    if (const auto* http = dynamic_cast<const HTTPError*>(&error)) {
        // A transport failure is reported under Qt's own error number; the other kinds use their
        // position in HTTPError::Kind. The domain tells which numbering applies.
        const bool transport = http->kind() == HTTPError::Kind::transport;
        return {transport ? QStringLiteral("QNetworkReply.NetworkError") : QStringLiteral("ZarnKit.HTTPError"),
                transport ? static_cast<qint64>(http->networkError()) : static_cast<qint64>(http->kind()),
                http->localizedDescription(), http->url().isEmpty() ? std::nullopt : std::optional(http->url()),
                http->underlying() ? std::make_shared<ErrorReport>(errorReport(*http->underlying())) : nullptr};
    }
    // Other errors, such as the DecodingError beneath a decoding failure, have no number here, so
    // the code is 0 and describe() supplies the text.
    return {QStringLiteral("Platform.Error"), 0, error.describe(), std::nullopt, nullptr};
}

QString describeError(const ErrorReport& error, int depth)
{
    QStringList parts{QStringLiteral("domain=") + sanitized(error.domain), QStringLiteral("code=%1").arg(error.code),
                      QStringLiteral("description=") + sanitized(error.description)};
    if (error.failingURL) parts << QStringLiteral("failingURL=") + describeURL(error.failingURL);
    // Each cause is nested in the braces of the error above it, so the line reads from the
    // outermost error inwards.
    if (depth <= kMaximumUnderlyingDepth && error.underlying)
        parts << QStringLiteral("underlying={") + describeError(*error.underlying, depth + 1) + QLatin1Char('}');
    return parts.join(QLatin1Char(' '));
}

QString describeMetrics(const std::optional<HTTPTaskMetrics>& metrics)
{
    // Absent metrics and metrics without transactions read the same in the log.
    if (!metrics || metrics->transactions.isEmpty()) return QStringLiteral("<none>");
    QStringList transactions;
    for (qsizetype i = 0; i < metrics->transactions.size(); ++i)
        transactions << describeTransaction(metrics->transactions.at(i), i);
    return transactions.join(QStringLiteral(" | "));
}

void LegacyAPINetworkMonitor::taskWillPerformRedirection(const HTTPTaskInfo& task, const HTTPResponse& redirect,
                                                         const QUrl& newURL)
{
    // Both URLs are filled in by one arg call; in separate calls a percent escape in the first
    // could be taken for the second's marker.
    const QString entry = QStringLiteral("status=%1 from=%2 to=%3")
                              .arg(redirect.statusCode)
                              .arg(describeURL(redirect.url), describeURL(newURL));
    // Appending keeps the hops in the order they happened, for the failure line in
    // taskDidComplete().
    redirectsByTaskIdentifier_[task.identifier].append(entry);
    clog(LogLevel::info, QStringLiteral("Legacy API redirect: target=%1; task=%2; %3; %4")
                             .arg(target_)
                             .arg(task.identifier)
                             .arg(describeProcess(), entry));
}

void LegacyAPINetworkMonitor::taskDidFinishCollectingMetrics(const HTTPTaskInfo& task, const HTTPTaskMetrics& metrics)
{
    // Has to come before the task's taskDidComplete(), which reads the entry and removes it. Later
    // metrics would miss the failure line and stay in the hash.
    metricsByTaskIdentifier_.insert(task.identifier, metrics);
}

void LegacyAPINetworkMonitor::taskDidComplete(const HTTPTaskInfo& task, const HTTPError* error)
{
    // A null error means the task succeeded: nothing is logged, and only the cleanup below runs.
    if (error) {
        const QStringList redirects = redirectsByTaskIdentifier_.value(task.identifier);
        const auto metrics = metricsByTaskIdentifier_.constFind(task.identifier);
        const QStringList parts{
            QStringLiteral("target=") + target_,
            QStringLiteral("task=%1").arg(task.identifier),
            describeProcess(),
            QStringLiteral("original=") + describeURL(task.originalURL),
            QStringLiteral("current=") + describeURL(task.currentURL),
            QStringLiteral("response=") + describeResponse(task.response),
            QStringLiteral("redirects=") +
                (redirects.isEmpty() ? QStringLiteral("<none>") : redirects.join(QStringLiteral(" | "))),
            QStringLiteral("metrics=") + describeMetrics(metrics == metricsByTaskIdentifier_.constEnd()
                                                             ? std::nullopt
                                                             : std::optional(*metrics)),
            QStringLiteral("error=") + describeError(errorReport(*error)),
        };
        clog(LogLevel::error, QStringLiteral("Legacy API task failed: ") + parts.join(QStringLiteral("; ")));
    }
    // Done for success and failure alike, so isTracking() is false for a finished task and the
    // hashes do not grow with each one.
    metricsByTaskIdentifier_.remove(task.identifier);
    redirectsByTaskIdentifier_.remove(task.identifier);
}

}  // namespace ZarnKit::Legacy
