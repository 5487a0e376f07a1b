#pragma once

#include "Zarn/Navigation/ScreenContext.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

namespace Zarn {

class AccountPaneModel;
class LocalNavigationStack;
class SettingsRow;
class SettingsRowDetail;

// The account pane: the nickname row (opens the nickname editor), the e-mail
// and telephone rows with their masked values (open the contact editor,
// usable once the profile is loaded), a red footer and "Try Again" after a
// failed load, and "Sign Out". The toolbar's "…" starts the deletion flow.
// The editors are pushed on the pane's own stack.
class AccountView : public QWidget {
    Q_OBJECT
public:
    // Over the process's sign-in manager, the build's support address, the
    // context's link opener and the desktop's mail program.
    explicit AccountView(ScreenContext context, QWidget* parent = nullptr);
    // Over a model of the caller's.
    AccountView(ScreenContext context, AccountPaneModel* model, QWidget* parent = nullptr);

    AccountPaneModel& model() const { return *model_; }
    LocalNavigationStack* stack() const { return stack_; }
    SettingsRow* nicknameRow() const { return nicknameRow_; }
    SettingsRowDetail* nicknameDetail() const { return nicknameDetail_; }
    SettingsRow* emailRow() const { return emailRow_; }
    SettingsRowDetail* emailDetail() const { return emailDetail_; }
    SettingsRow* phoneRow() const { return phoneRow_; }
    SettingsRowDetail* phoneDetail() const { return phoneDetail_; }
    QGroupBox* contactSection() const { return contactSection_; }
    QLabel* contactFooter() const { return contactFooter_; }
    QGroupBox* retrySection() const { return retrySection_; }
    QPushButton* retryButton() const { return retryButton_; }
    SettingsRow* signOutRow() const { return signOutRow_; }
    QAbstractButton* optionsButton() const { return optionsButton_; }
    // The deletion flow's open dialog; null while none is.
    QMessageBox* dialog() const { return dialog_; }
    // The dialog's "Delete My Account" button; null when it has none.
    QAbstractButton* dialogDeleteButton() const { return dialogDelete_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildForm();
    void render();
    void renderSymbols();
    void openNicknameEditor();
    void openContactEditor(bool email);
    void followDeletionFlow();
    void closeDialog();
    QMessageBox* makeDialog(const QString& title, const QString& text, bool offersDeletion, bool showsTitle);

    ScreenContext context_;
    AccountPaneModel* model_;
    LocalNavigationStack* stack_ = nullptr;
    SettingsRow* nicknameRow_ = nullptr;
    SettingsRowDetail* nicknameDetail_ = nullptr;
    SettingsRow* emailRow_ = nullptr;
    SettingsRowDetail* emailDetail_ = nullptr;
    SettingsRow* phoneRow_ = nullptr;
    SettingsRowDetail* phoneDetail_ = nullptr;
    QGroupBox* contactSection_ = nullptr;
    QLabel* contactFooter_ = nullptr;
    QGroupBox* retrySection_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    SettingsRow* signOutRow_ = nullptr;
    QLabel* signOutIcon_ = nullptr;
    QAbstractButton* optionsButton_ = nullptr;
    QPointer<QMessageBox> dialog_;
    QPointer<QAbstractButton> dialogDelete_;
};

}  // namespace Zarn
