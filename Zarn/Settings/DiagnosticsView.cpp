/*
 * Lays out the action rows in a scroll area and turns the state object's signals into windows. A
 * click goes to choose; the state's changes then come back as signals that switch the row's
 * spinner, open the save dialog or show the alert. Each window reports its closing to the state
 * through finishSave or dismissAlert, which ends that step. The dialogs are opened without
 * blocking, and guarded pointers keep track of them until Qt deletes them.
 */
#include "DiagnosticsView.h"

#include "DiagnosticActionRow.h"

#include "Zarn/Common/DialogLook.h"
#include "Zarn/Navigation/ScreenTitle.h"

#include "ZarnKit/Mac/MacDiagnosticsLogs.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace Zarn {

DiagnosticsView::DiagnosticsView(QWidget* parent)
    : DiagnosticsView(&ZarnKit::MacDiagnosticsLogs::exportDiagnostics, parent)
{
}

DiagnosticsView::DiagnosticsView(DiagnosticsState::Exporter exporter, QWidget* parent)
    : QWidget(parent), state_(new DiagnosticsState(std::move(exporter), this))
{
    //: Title for diagnostics view
    setWindowTitle(tr("Diagnostics"));
    QVBoxLayout* outer = makeTitledScreenLayout(this);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent yet; setWidget below hands it to the scroll area, which then owns it.
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(20, 24, 20, 24);
    stack->setSpacing(24);
    auto* actions = new QVBoxLayout;
    actions->setSpacing(12);
    for (DiagnosticAction action : allDiagnosticActions()) {
        auto* row = new DiagnosticActionRow(action, body);
        connect(row, &QAbstractButton::clicked, this, [this, action] { state_->choose(action); });
        actions->addWidget(row);
        rows_.push_back(row);
    }
    stack->addLayout(actions);
    // Asked once, while the pane is built; a later change of the log folder does not alter the
    // line.
    if (const std::optional<QString> notice = DiagnosticsState::logFolderNotice()) {
        logFolderNotice_ = new QLabel(*notice, body);
        logFolderNotice_->setObjectName(QStringLiteral("diagnostics.logFolderNotice"));
        logFolderNotice_->setTextFormat(Qt::PlainText);
        logFolderNotice_->setWordWrap(true);
        logFolderNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        stack->addWidget(logFolderNotice_);
    }
    stack->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    connect(state_, &DiagnosticsState::isExportingLogsChanged, this, [this] {
        if (DiagnosticActionRow* exportRow = row(DiagnosticAction::exportLogs))
            exportRow->setRunning(state_->isExportingLogs());
    });
    connect(state_, &DiagnosticsState::showsLogExporterChanged, this, [this] {
        // A fall to false needs nothing here: it comes from finishSave, after the dialog has
        // finished.
        if (state_->showsLogExporter()) openSaveDialog();
    });
    connect(state_, &DiagnosticsState::logExportErrorMessageChanged, this, &DiagnosticsView::showAlert);
}

DiagnosticActionRow* DiagnosticsView::row(DiagnosticAction action) const
{
    // Null when no row was built for the action; callers must check.
    for (DiagnosticActionRow* row : rows_)
        if (row->action() == action) return row;
    return nullptr;
}

void DiagnosticsView::openSaveDialog()
{
    // The pointer turns null when the dialog is deleted, so at most one dialog exists at a time.
    if (saveDialog_) return;
    auto* dialog = new QFileDialog(this);
    matchParentLook(dialog);
    dialog->setObjectName(QStringLiteral("diagnostics.saveDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setMimeTypeFilters({LogExportDocument::mimeType()});
    dialog->setDefaultSuffix(LogExportDocument::fileSuffix());
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->selectFile(LogExportDocument::proposedName());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        std::optional<QString> path;
        // A cancel leaves the path absent, yet finishSave is still called, since it also removes
        // the exported report.
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) path = dialog->selectedFiles().constFirst();
        [[maybe_unused]] auto finishing = state_->finishSave(path);
    });
    saveDialog_ = dialog;
    dialog->open();
}

void DiagnosticsView::showAlert()
{
    const std::optional<QString>& message = state_->logExportErrorMessage();
    if (!message) {
        // After "OK", dismissAlert clears the message and the signal leads back here. Clearing an
        // absent message emits nothing, so closing the box cannot start a loop.
        if (alert_) alert_->close();
        return;
    }
    // A newer message replaces the text of the box already open instead of stacking a second one.
    if (alert_) {
        alert_->setText(*message);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, DiagnosticsState::alertTitle(), *message, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("diagnostics.alert"));
    matchParentLook(box);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    //: Button of the failed-export alert.
    box->addButton(tr("OK"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] { state_->dismissAlert(); });
    alert_ = box;
    box->open();
}

}  // namespace Zarn

#include "moc_DiagnosticsView.cpp"
