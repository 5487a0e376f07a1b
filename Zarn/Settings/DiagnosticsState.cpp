/*
 * Runs a log export and keeps the state its pane shows. choose starts exportLogs, which writes and
 * reads the report on a worker, then stores the document and raises the flag that asks for a save
 * dialog. When that dialog closes, finishSave writes the bytes to the chosen path and deletes the
 * report. The setters emit only on a real change, and both coroutines check after each wait that
 * the object still exists, because the pane may have gone meanwhile.
 */
#include "DiagnosticsState.h"

#include "ZarnKit/Logging.h"
#include "ZarnKit/Mac/MacDiagnosticsLogs.h"

#include "Platform/Error.h"
#include "Platform/Log/UnwritableLogFolder.h"
#include "Platform/WorkerTask.h"

#include <QFile>
#include <QPointer>

#include <exception>

namespace Zarn {

namespace {

void removeReport(const QUrl& url)
{
    // A failed removal is not reported; the engine prunes old reports.
    QFile::remove(url.toLocalFile());
}

// What the worker hands back: the bytes, or the failure of the export
// (`url` empty) or of the read (`url` set).
struct ExportOutcome {
    QUrl url;
    std::optional<LogExportDocument> document;
    std::exception_ptr error;
};

ExportOutcome exportAndRead(const DiagnosticsState::Exporter& exporter)
{
    ExportOutcome outcome;
    try {
        // The URL is stored before the read, so a read that throws still leaves the caller a file
        // to remove.
        outcome.url = exporter();
        outcome.document = LogExportDocument::read(outcome.url.toLocalFile());
    } catch (...) {
        // An exception_ptr carries the failure from the worker to the coroutine that awaits it.
        outcome.error = std::current_exception();
    }
    return outcome;
}

std::optional<QString> writeDocument(const LogExportDocument& document, const QString& path)
{
    try {
        document.write(path);
        return std::nullopt;
    } catch (...) {
        return Platform::localizedDescriptionOf(std::current_exception());
    }
}

}  // namespace

std::optional<QString> DiagnosticsState::logFolderNotice()
{
    // Both values go through one arg call, so a folder name holding "%2" is not itself filled in
    // with the reason.
    const auto unwritable = Platform::unwritableLogFolder();
    if (!unwritable) return std::nullopt;
    //: Shown in the diagnostics pane when the log folder cannot be written. %1 is the folder, %2 the reason.
    return tr("The log cannot be written in %1 (%2), so exported logs hold no lines of this session.")
        .arg(unwritable->folder, unwritable->reason);
}

DiagnosticsState::DiagnosticsState(QObject* parent) : DiagnosticsState(&ZarnKit::MacDiagnosticsLogs::exportDiagnostics, parent) {}

DiagnosticsState::DiagnosticsState(Exporter exporter, QObject* parent) : QObject(parent), exporter_(std::move(exporter)) {}

DiagnosticsState::~DiagnosticsState()
{
    // A report whose export is still running is not stored here yet; exportLogs removes that one
    // itself.
    if (logShareItem_) removeReport(logShareItem_->url);
}

QString DiagnosticsState::alertTitle()
{
    //: Title of the alert after a failed log export.
    return tr("Export Failed");
}

QString DiagnosticsState::alertFallbackMessage()
{
    //: Message of the failed-export alert when no reason is known.
    return tr("Unable to export logs.");
}

QString DiagnosticsState::exportFailedMessage()
{
    //: Message of the alert when the logs could not be exported.
    return tr("Unable to export logs. Please try again.");
}

void DiagnosticsState::choose(DiagnosticAction action)
{
    switch (action) {
    case DiagnosticAction::exportLogs:
        if (isExportingLogs_ || showsLogExporter_) return;
        // Closes the guard above before the coroutine starts. exportLogs sets it again without a
        // second signal, since the value is unchanged.
        setIsExportingLogs(true);
        // Dropping the task does not stop the coroutine; it goes on by itself.
        [[maybe_unused]] auto exporting = exportLogs();
        return;
    }
}

QCoro::Task<> DiagnosticsState::exportLogs()
{
    QPointer<DiagnosticsState> self(this);
    setIsExportingLogs(true);
    setActiveAction(DiagnosticAction::exportLogs);
    // Clearing the old message matters for a repeated failure: the same text set over itself would
    // emit nothing and show no alert.
    setLogExportErrorMessage(std::nullopt);

    // The worker gets its own copy, as this object may be destroyed while it runs.
    const Exporter exporter = exporter_;
    // Named first: g++ 12 mishandles temporaries inside a co_await expression.
    auto work = [exporter] { return exportAndRead(exporter); };
    QCoro::Task<ExportOutcome> running = Platform::runOnWorker(std::move(work));
    ExportOutcome outcome = co_await std::move(running);
    // Runs even when the object is gone: an error with a URL means the report was written but
    // could not be read.
    if (outcome.error && !outcome.url.isEmpty()) removeReport(outcome.url);
    if (!self) {
        if (!outcome.error) removeReport(outcome.url);
        co_return;
    }
    if (outcome.error) {
        self->setIsExportingLogs(false);
        self->setActiveAction(std::nullopt);
        self->setLogExportErrorMessage(exportFailedMessage());
        ZarnKit::clogAt(ZarnKit::LogLevel::error,
                        QStringLiteral("Failed to export logs: ") + Platform::localizedDescriptionOf(outcome.error),
                        QString::fromUtf8(__FILE__), QStringLiteral("exportLogs()"), __LINE__);
        co_return;
    }
    self->setLogExportDocument(std::move(outcome.document));
    // The document is stored first because this signal opens the dialog. The exporting flag falls
    // only afterwards, so choose finds one of its two flags set throughout.
    self->setShowsLogExporter(true);
    self->setLogShareItem(LogShareItem{QUuid::createUuid(), outcome.url});
    self->setIsExportingLogs(false);
    self->setActiveAction(std::nullopt);
}

QCoro::Task<> DiagnosticsState::finishSave(std::optional<QString> path)
{
    QPointer<DiagnosticsState> self(this);
    setShowsLogExporter(false);
    std::optional<QString> failure;
    if (path && logExportDocument_) {
        // Copied for the worker, which then touches no member.
        const LogExportDocument document = *logExportDocument_;
        const QString target = *path;
        auto work = [document, target] { return writeDocument(document, target); };
        QCoro::Task<std::optional<QString>> writing = Platform::runOnWorker(std::move(work));
        failure = co_await std::move(writing);
        if (!self) co_return;  // the destructor removed the report
    }
    // Still absent after a cancel or a successful write, so the alert appears just for a failed
    // one.
    if (failure) self->setLogExportErrorMessage(failure);
    if (self->logShareItem_) removeReport(self->logShareItem_->url);
    self->setLogShareItem(std::nullopt);
    self->setLogExportDocument(std::nullopt);
}

void DiagnosticsState::dismissAlert() { setLogExportErrorMessage(std::nullopt); }

void DiagnosticsState::setActiveAction(std::optional<DiagnosticAction> value)
{
    if (activeAction_ == value) return;
    activeAction_ = value;
    emit activeActionChanged();
}

void DiagnosticsState::setIsExportingLogs(bool value)
{
    if (isExportingLogs_ == value) return;
    isExportingLogs_ = value;
    emit isExportingLogsChanged();
}

void DiagnosticsState::setLogShareItem(std::optional<LogShareItem> value)
{
    if (logShareItem_ == value) return;
    logShareItem_ = std::move(value);
    emit logShareItemChanged();
}

void DiagnosticsState::setLogExportErrorMessage(std::optional<QString> value)
{
    if (logExportErrorMessage_ == value) return;
    logExportErrorMessage_ = std::move(value);
    emit logExportErrorMessageChanged();
}

void DiagnosticsState::setLogExportDocument(std::optional<LogExportDocument> value)
{
    if (logExportDocument_ == value) return;
    logExportDocument_ = std::move(value);
    emit logExportDocumentChanged();
}

void DiagnosticsState::setShowsLogExporter(bool value)
{
    if (showsLogExporter_ == value) return;
    showsLogExporter_ = value;
    emit showsLogExporterChanged();
}

}  // namespace Zarn

#include "moc_DiagnosticsState.cpp"
