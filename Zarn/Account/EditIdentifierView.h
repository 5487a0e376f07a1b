#pragma once

#include "EditIdentifierModel.h"

#include "Zarn/Login/CountdownTimer.h"
#include "Zarn/Navigation/ScreenContext.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ZarnKit {
class AuthManager;
}

namespace Zarn {

class FormActionButton;

// The contact editor over its model: one page per stage, then the failure
// text in red. Its alerts and the removal confirmation are window-modal. It
// appears with each non-spontaneous show and disappears with each such hide,
// which drops whatever runs.
class EditIdentifierView : public QWidget {
    Q_OBJECT
public:
    // `ticks` redraws the resend countdown (the system's one-second timer by
    // default); `clock` is the model's.
    EditIdentifierView(ScreenContext context, ZarnKit::AuthManager& auth, ContactEditorRequest request,
                       EditIdentifierModel::Clock clock = {}, std::unique_ptr<CountdownTimer> ticks = {},
                       QWidget* parent = nullptr);
    ~EditIdentifierView() override;

    EditIdentifierModel& model() const { return *model_; }
    QStackedWidget* stages() const { return stages_; }
    // The identityPicker stage.
    QGroupBox* weChatSection() const { return weChatSection_; }
    FormActionButton* weChatButton() const { return weChatButton_; }
    QGroupBox* identityList() const { return identityList_; }
    QList<QPushButton*> identityRows() const { return identityRows_; }
    // Whether the row of option `index` shows the checkmark.
    bool showsCheckmark(int index) const;
    FormActionButton* sendIdentityButton() const { return sendIdentity_; }
    QLabel* supportNotice() const { return supportNotice_; }
    // The identityCode stage.
    QGroupBox* identityCodeSection() const { return identityCodeSection_; }
    QLineEdit* identityCodeField() const { return identityCodeField_; }
    FormActionButton* continueButton() const { return continue_; }
    // The input stage.
    QGroupBox* currentSection() const { return currentSection_; }
    QLabel* currentLabel() const { return current_; }
    QGroupBox* newValueSection() const { return newValueSection_; }
    QPushButton* countryCodeButton() const { return countryCode_; }
    QLineEdit* inputField() const { return inputField_; }
    FormActionButton* sendCodeButton() const { return sendCode_; }
    QPushButton* removeButton() const { return remove_; }
    QLabel* lastContactNote() const { return lastContact_; }
    // The newCode stage.
    QGroupBox* newCodeSection() const { return newCodeSection_; }
    QLineEdit* newCodeField() const { return newCodeField_; }
    FormActionButton* confirmButton() const { return confirm_; }
    QPushButton* resendButton() const { return resend_; }
    QPushButton* changeButton() const { return change_; }
    // The completion stage.
    FormActionButton* tryAgainButton() const { return tryAgain_; }
    QGroupBox* errorSection() const { return errorSection_; }
    QLabel* errorLabel() const { return errorLabel_; }
    // The open alerts and confirmation, none when closed.
    QMessageBox* conflictAlert() const;
    QMessageBox* countryAlert() const;
    QMessageBox* removalConfirmation() const;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A new stage page at the end of the stack; its column of sections.
    QVBoxLayout* makePage();
    QLineEdit* addCodeSection(QVBoxLayout* column, QGroupBox*& section,
                              void (EditIdentifierModel::*edited)(const QString&));
    FormActionButton* addActionSection(QVBoxLayout* column, const QString& title,
                                       void (EditIdentifierModel::*action)(), QGroupBox** section = nullptr);
    void makePickerPage();
    void makeIdentityCodePage();
    void makeInputPage();
    void makeNewCodePage();
    void makeCompletionPage();
    QString removeTitle() const;
    QLabel* footnote(const QString& text, QWidget* parent);
    // Gives the widget's text `color` of the palette, now and after each palette change.
    void tint(QWidget* widget, ZarnUI::SystemColor color);
    void renderColours();
    void render();
    void showResend();
    void showFocus();
    void showConflictAlert();
    void showCountryAlert();
    void showRemovalConfirmation();

    ScreenContext context_;
    EditIdentifierModel* model_;
    std::unique_ptr<CountdownTimer> ticks_;
    QStackedWidget* stages_ = nullptr;
    QGroupBox* weChatSection_ = nullptr;
    FormActionButton* weChatButton_ = nullptr;
    QGroupBox* identityList_ = nullptr;
    QList<QPushButton*> identityRows_;
    QList<QLabel*> checkmarks_;
    QGroupBox* sendIdentitySection_ = nullptr;
    FormActionButton* sendIdentity_ = nullptr;
    QLabel* supportNotice_ = nullptr;
    QGroupBox* supportSection_ = nullptr;
    QGroupBox* identityCodeSection_ = nullptr;
    QLineEdit* identityCodeField_ = nullptr;
    FormActionButton* continue_ = nullptr;
    QGroupBox* currentSection_ = nullptr;
    QLabel* current_ = nullptr;
    QGroupBox* newValueSection_ = nullptr;
    QPushButton* countryCode_ = nullptr;
    QLineEdit* inputField_ = nullptr;
    FormActionButton* sendCode_ = nullptr;
    QGroupBox* removalSection_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* lastContact_ = nullptr;
    QGroupBox* newCodeSection_ = nullptr;
    QLineEdit* newCodeField_ = nullptr;
    FormActionButton* confirm_ = nullptr;
    QGroupBox* resendSection_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* change_ = nullptr;
    FormActionButton* tryAgain_ = nullptr;
    QGroupBox* errorSection_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QList<std::pair<QWidget*, ZarnUI::SystemColor>> tinted_;
    QPointer<QMessageBox> conflictAlert_;
    QPointer<QMessageBox> countryAlert_;
    QPointer<QMessageBox> removalConfirmation_;
};

}  // namespace Zarn
