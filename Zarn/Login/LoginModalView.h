#pragma once

#include "LoginModalModel.h"
#include "RequiredContactView.h"
#include "VerificationCodeView.h"

#include "Platform/LinkOpener.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedWidget;

namespace Zarn {

class LastLoginHintView;
class LoginEmailInputView;
class LoginHeaderView;
class LoginOptionsButtonsView;
class LoginPhoneInputView;
class LoginVerificationButton;

// The sign-in sheet's content over its model, 420 pixels wide and as high as
// the screen it shows: the main screen (header, input, "Send code", the other
// methods, the last-login hint), the code screen or the contact-completion
// screen. Its alerts are window-modal over the sheet.
class LoginModalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    LoginModalView(LoginModalModel& model, std::shared_ptr<Platform::LinkOpener> linkOpener,
                   QWidget* parent = nullptr);

    LoginHeaderView* header() const { return header_; }
    LoginEmailInputView* emailInput() const { return emailInput_; }
    LoginPhoneInputView* phoneInput() const { return phoneInput_; }
    LoginVerificationButton* sendButton() const { return send_; }
    LoginOptionsButtonsView* optionsButtons() const { return options_; }
    LastLoginHintView* lastLoginHint() const { return hint_; }
    // The screen shown now; the code and completion screens only while shown.
    QWidget* currentScreen() const;
    VerificationCodeView* codeView() const { return codeView_; }
    RequiredContactView* contactView() const { return contactView_; }
    QWidget* errorAlert() const { return errorAlert_; }
    QWidget* countryAlert() const { return countryAlert_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeMainScreen();
    void showScreen();
    void fitToScreen();
    void showProvider();
    void showRunning();
    void showInputFocus(bool focused);
    void followAlert(QPointer<QWidget>& alert, bool shown, const QString& title, const QString& message,
                     void (LoginModalModel::*clear)(bool));

    LoginModalModel& model_;
    std::shared_ptr<Platform::LinkOpener> linkOpener_;
    QStackedWidget* screens_ = nullptr;
    QWidget* main_ = nullptr;
    LoginHeaderView* header_ = nullptr;
    QStackedWidget* inputs_ = nullptr;
    LoginEmailInputView* emailInput_ = nullptr;
    LoginPhoneInputView* phoneInput_ = nullptr;
    LoginVerificationButton* send_ = nullptr;
    LoginOptionsButtonsView* options_ = nullptr;
    LastLoginHintView* hint_ = nullptr;
    QPointer<VerificationCodeView> codeView_;
    QPointer<RequiredContactView> contactView_;
    QPointer<QWidget> errorAlert_;
    QPointer<QWidget> countryAlert_;
};

// The sheet itself: a window-modal dialog over `window` holding a new model
// and view; it deletes itself when closed, and its closing, however it
// happens, ends any sign-in step it started.
QDialog* makeLoginSheet(QWidget* window, LoginModalModel::Options options, LoginModalModel::SignInSteps steps,
                        std::shared_ptr<Platform::LinkOpener> linkOpener);

}  // namespace Zarn
