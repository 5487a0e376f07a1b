#pragma once

#include "DiagnosticAction.h"
#include "LogExportDocument.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace Zarn {

// An exported report whose save dialog is pending.
struct LogShareItem {
    QUuid id;
    QUrl url;
    friend bool operator==(const LogShareItem&, const LogShareItem&) = default;
};

// The diagnostics pane's state and its log export. Main thread.
//
// The export is written off the GUI thread by the engine (a private file in
// the program's caches), read back, then offered to the save dialog; the
// chosen file receives exactly those bytes. The exported file is removed on
// every path: saved, cancelled, failed to save, unreadable, or the pane
// closed while its dialog was open.
class DiagnosticsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExportingLogs READ isExportingLogs NOTIFY isExportingLogsChanged)
    Q_PROPERTY(bool showsLogExporter READ showsLogExporter NOTIFY showsLogExporterChanged)
public:
    // Writes a report and returns its file URL; throws on failure. Runs on a
    // worker thread.
    using Exporter = std::function<QUrl()>;

    // Over MacDiagnosticsLogs::exportDiagnostics().
    explicit DiagnosticsState(QObject* parent = nullptr);
    explicit DiagnosticsState(Exporter exporter, QObject* parent = nullptr);
    // Removes the report of a dialog still pending.
    ~DiagnosticsState() override;

    std::optional<DiagnosticAction> activeAction() const { return activeAction_; }
    bool isExportingLogs() const { return isExportingLogs_; }
    const std::optional<LogShareItem>& logShareItem() const { return logShareItem_; }
    const std::optional<QString>& logExportErrorMessage() const { return logExportErrorMessage_; }
    const std::optional<LogExportDocument>& logExportDocument() const { return logExportDocument_; }
    bool showsLogExporter() const { return showsLogExporter_; }
    // A sentence for the pane when this run's log folder cannot take a log
    // file (an export then holds no lines of this run); absent otherwise.
    static std::optional<QString> logFolderNotice();

    // A click on an action's row: starts the export unless one runs or its
    // dialog is open.
    void choose(DiagnosticAction action);
    // Exports, reads the report and opens the save dialog, or ends in the
    // alert. Never throws.
    QCoro::Task<> exportLogs();
    // The save dialog closed: `path` is the chosen file, absent when the user
    // cancelled. Writes the document there (a failure's description becomes
    // the alert), then removes the report. Never throws.
    QCoro::Task<> finishSave(std::optional<QString> path);
    // The alert's "OK".
    void dismissAlert();

    // The alert's title and the message it shows without one.
    static QString alertTitle();
    static QString alertFallbackMessage();
    static QString exportFailedMessage();

signals:
    void activeActionChanged();
    void isExportingLogsChanged();
    void logShareItemChanged();
    void logExportErrorMessageChanged();
    void logExportDocumentChanged();
    void showsLogExporterChanged();

private:
    void setActiveAction(std::optional<DiagnosticAction> value);
    void setIsExportingLogs(bool value);
    void setLogShareItem(std::optional<LogShareItem> value);
    void setLogExportErrorMessage(std::optional<QString> value);
    void setLogExportDocument(std::optional<LogExportDocument> value);
    void setShowsLogExporter(bool value);

    Exporter exporter_;
    std::optional<DiagnosticAction> activeAction_;
    bool isExportingLogs_ = false;
    std::optional<LogShareItem> logShareItem_;
    std::optional<QString> logExportErrorMessage_;
    std::optional<LogExportDocument> logExportDocument_;
    bool showsLogExporter_ = false;
};

}  // namespace Zarn
