#pragma once

#include "ZarnKit/API/HTTPEventMonitor.h"

#include "Platform/Error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace ZarnKit::Legacy {

// CR and LF escaped as "\r" and "\n"; more than 1024 characters cut to 1024
// followed by "...<truncated>".
QString sanitized(const QString& text);
// Scheme, host, port and path, with "?<redacted>" for any query; "<none>".
QString describeURL(const std::optional<QUrl>& url);
QString describeResponse(const std::optional<HTTPResponse>& response);
QString describeProcess();

// An error in the platform form the failure lines describe: a domain, a code,
// a description, the URL that failed and the error beneath it.
struct ErrorReport {
    QString domain;
    qint64 code = 0;
    QString description;
    std::optional<QUrl> failingURL;
    std::shared_ptr<const ErrorReport> underlying;
};
ErrorReport errorReport(const Platform::Error& error);
// At most five underlying levels below `depth` 0.
QString describeError(const ErrorReport& error, int depth = 0);

QString describeMetrics(const std::optional<HTTPTaskMetrics>& metrics);

// The one event monitor of a legacy API session: a line per redirect and,
// for a task that fails, a line with everything known about it.
class LegacyAPINetworkMonitor : public HTTPEventMonitor {
public:
    explicit LegacyAPINetworkMonitor(QString target) : target_(std::move(target)) {}

    void taskWillPerformRedirection(const HTTPTaskInfo& task, const HTTPResponse& redirect,
                                    const QUrl& newURL) override;
    void taskDidFinishCollectingMetrics(const HTTPTaskInfo& task, const HTTPTaskMetrics& metrics) override;
    void taskDidComplete(const HTTPTaskInfo& task, const HTTPError* error) override;

    bool isTracking(quint64 taskIdentifier) const
    {
        return metricsByTaskIdentifier_.contains(taskIdentifier) || redirectsByTaskIdentifier_.contains(taskIdentifier);
    }

private:
    QString target_;
    // Events arrive on the session's (main) thread, so these need no lock.
    QHash<quint64, HTTPTaskMetrics> metricsByTaskIdentifier_;
    QHash<quint64, QStringList> redirectsByTaskIdentifier_;
};

}  // namespace ZarnKit::Legacy
