#pragma once

#include "DiagnosticAction.h"

#include <QAbstractButton>

class QLabel;

namespace Zarn {

class CircularProgressIndicator;

// One action of the diagnostics pane as a large row without a bezel: the
// symbol in white on a purple gradient tile, the title and subtitle, then a
// chevron, or a spinner while the action runs. The whole row is the button,
// on a rounded surface of the control background colour.
class DiagnosticActionRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit DiagnosticActionRow(DiagnosticAction action, QWidget* parent = nullptr);

    DiagnosticAction action() const { return action_; }
    // Spinner in place of the chevron.
    void setRunning(bool running);
    bool isRunning() const { return running_; }
    CircularProgressIndicator* spinner() const { return spinner_; }
    QLabel* chevron() const { return chevron_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void renderSecondaryParts();

    const DiagnosticAction action_;
    bool running_ = false;
    QLabel* subtitle_;
    CircularProgressIndicator* spinner_;
    QLabel* chevron_;
};

}  // namespace Zarn
