#pragma once

#include "DiagnosticsState.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace Zarn {

class DiagnosticActionRow;

// The diagnostics pane: one large row per action. "Export Logs" exports the
// report, then a window-modal save dialog proposes "Zarn-Mac-logs" as plain
// text; failures show the "Export Failed" alert.
class DiagnosticsView : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsView(DiagnosticsState::Exporter exporter, QWidget* parent = nullptr);
    explicit DiagnosticsView(QWidget* parent = nullptr);

    DiagnosticsState& state() const { return *state_; }
    DiagnosticActionRow* row(DiagnosticAction action) const;
    // While shown; null otherwise.
    QFileDialog* saveDialog() const { return saveDialog_; }
    QMessageBox* alert() const { return alert_; }
    // The line that says the log cannot be written; null when it can.
    QLabel* logFolderNotice() const { return logFolderNotice_; }

private:
    void openSaveDialog();
    void showAlert();

    DiagnosticsState* state_;
    QList<DiagnosticActionRow*> rows_;
    QPointer<QFileDialog> saveDialog_;
    QPointer<QMessageBox> alert_;
    QLabel* logFolderNotice_ = nullptr;
};

}  // namespace Zarn
