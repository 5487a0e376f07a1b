#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QLabel;

class QPushButton;
class QVBoxLayout;

namespace Zarn {

class MacMenuBarModel;
class WallpaperHistoryRow;

// The random wallpapers set on this machine, newest first: each can be set
// again, and the list can be cleared after a confirmation. Shows the history
// store of the shared menu-bar model and redraws when its entries, the
// model's error line or its busy state change.
class MacRandomHistoryView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool showsClearConfirmation READ showsClearConfirmation NOTIFY showsClearConfirmationChanged)
public:
    explicit MacRandomHistoryView(MacMenuBarModel& model, QWidget* parent = nullptr);

    MacMenuBarModel& model() const { return model_; }
    bool showsClearConfirmation() const { return showsClearConfirmation_; }

    // The toolbar's button, the rows in order and the confirmation while it is shown.
    QPushButton* clearButton() const { return clearButton_; }
    QList<WallpaperHistoryRow*> rows() const { return rows_; }
    QMessageBox* clearConfirmation() const { return confirmation_; }

signals:
    void showsClearConfirmationChanged(bool shows);

private:
    void rebuildRows();
    void updateBusyState();
    void updateError();
    void confirmClear();
    void setShowsClearConfirmation(bool shows);

    MacMenuBarModel& model_;
    bool showsClearConfirmation_ = false;
    QPushButton* clearButton_;
    QVBoxLayout* stack_;
    QWidget* emptyState_;
    QLabel* errorLabel_;
    QList<WallpaperHistoryRow*> rows_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace Zarn
