/*
 * Declares a widget that holds no sign-in state of its own: what it shows comes from the model,
 * and its fields are the controls to be updated. The private make functions each build one part
 * during construction, and the show functions refresh those parts whenever the model reports a
 * change. The getters expose the controls so that other code can reach them.
 */
#pragma once

#include "RequiredContactModel.h"

#include "Platform/LinkOpener.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace Zarn {

class LoginEmailInputView;
class LoginPhoneInputView;
class LoginVerificationButton;

// The contact-completion screen over its model: the header with back and
// close, the stage's controls and the privacy link. Its alerts are
// window-modal over the window that holds it.
class RequiredContactView : public QWidget {
    Q_OBJECT
public:
    RequiredContactView(RequiredContactModel& model, std::shared_ptr<Platform::LinkOpener> linkOpener,
                        QWidget* parent = nullptr);

    // The privacy page of the service's web site.
    static QUrl privacyPolicyURL();

    // Inline where the stored type is already the returned one; the getters that convert to a base
    // class are defined in the source file.
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* closeButton() const { return close_; }
    QLabel* titleLabel() const { return title_; }
    QStackedWidget* stages() const { return stages_; }
    QAbstractButton* continueButton() const;
    QAbstractButton* emailMethodButton() const;
    QAbstractButton* phoneMethodButton() const;
    LoginEmailInputView* emailInput() const { return emailInput_; }
    LoginPhoneInputView* phoneInput() const { return phoneInput_; }
    QAbstractButton* sendButton() const;
    QLabel* sentLabel() const { return sent_; }
    QLineEdit* codeField() const { return codeField_; }
    QAbstractButton* confirmButton() const;
    QPushButton* resendButton() const { return resend_; }
    QAbstractButton* retryButton() const;
    QAbstractButton* privacyLink() const { return privacy_; }

    // The whole content's height up to kMaximumHeight; beyond it, it scrolls.
    QSize sizeHint() const override;
    // Limits the size hint only; a layout or the user may still make the view taller.
    static constexpr int kMaximumHeight = 640;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeVerifyStage();
    QWidget* makeInputStage();
    QWidget* makeCodeStage();
    QWidget* makeCompletionStage();
    void showStage();
    void showControls();
    void showResend();
    void showFocus();
    void showErrorAlert(bool shown);
    void showCountryAlert(bool shown);
    // `clear` is a pointer to the model's setter for the flag, which lets one function serve both
    // alerts.
    void followAlert(QPointer<QWidget>& alert, bool shown, const QString& title, const QString& message,
                     void (RequiredContactModel::*clear)(bool));

    // Held by reference, so the model must outlive the view's use of it; hideEvent calls it too.
    RequiredContactModel& model_;
    std::shared_ptr<Platform::LinkOpener> linkOpener_;
    // The plain pointers from here on are owned by their Qt parents and are never deleted by this
    // class.
    QAbstractButton* back_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* column_ = nullptr;
    QStackedWidget* stages_ = nullptr;
    LoginVerificationButton* continue_ = nullptr;
    QPushButton* emailMethod_ = nullptr;
    QPushButton* phoneMethod_ = nullptr;
    QStackedWidget* inputs_ = nullptr;
    LoginEmailInputView* emailInput_ = nullptr;
    LoginPhoneInputView* phoneInput_ = nullptr;
    LoginVerificationButton* send_ = nullptr;
    QLabel* sent_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    LoginVerificationButton* confirm_ = nullptr;
    QPushButton* resend_ = nullptr;
    QLabel* retry_ = nullptr;
    LoginVerificationButton* tryAgain_ = nullptr;
    QAbstractButton* privacy_ = nullptr;
    QTimer* resendClock_ = nullptr;
    // Becomes null by itself once the alert is destroyed, so a non-null value means that the alert
    // still exists.
    QPointer<QWidget> errorAlert_;
    QPointer<QWidget> countryAlert_;
};

}  // namespace Zarn
