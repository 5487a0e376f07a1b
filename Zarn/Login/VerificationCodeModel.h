#pragma once

#include "CountdownTimer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Zarn {

// The code step of the sign-in: where the code went, the code typed into a
// hidden field (submitted by itself at six numeric characters), and the resend
// control with its 60-second countdown. Main thread.
class VerificationCodeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputTextChanged)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(int timer READ timer NOTIFY timerChanged)
    Q_PROPERTY(bool isResending READ isResending NOTIFY isResendingChanged)
    Q_PROPERTY(bool isSubmitting READ isSubmitting WRITE setSubmitting NOTIFY isSubmittingChanged)
    Q_PROPERTY(QString resendErrorMessage READ resendErrorMessage NOTIFY resendErrorMessageChanged)
public:
    static constexpr int kCountdownSeconds = 60;
    static constexpr int kCodeLength = 6;

    struct Actions {
        // The back button.
        std::function<void()> onBack;
        // A complete code; the owner verifies it and sets `isSubmitting`
        // meanwhile.
        std::function<void(const QString& code)> onSubmit;
        // Sends a new code to the same destination; a failure is thrown and
        // its localized description shown. Without it nothing can be resent
        // and the resend control stays disabled.
        std::function<QCoro::Task<>()> resend;
    };

    VerificationCodeModel(QString destination, Actions actions,
                          std::unique_ptr<CountdownTimer> countdown = CountdownTimer::system(),
                          QObject* parent = nullptr);

    // The destination as given, and the line that names it masked.
    QString destination() const { return destination_; }
    QString message() const;

    QString inputText() const { return inputText_; }
    // What the hidden field holds, kept as typed; ignored while a code is
    // being verified (the field is disabled then).
    void setInputText(const QString& text);
    // The first six numeric characters of the input.
    QString code() const { return code_; }

    // Seconds left before a resend is allowed.
    int timer() const { return timer_; }
    bool isResending() const { return isResending_; }
    bool isSubmitting() const { return isSubmitting_; }
    void setSubmitting(bool submitting);
    // The last failed resend; empty when none.
    QString resendErrorMessage() const { return resendErrorMessage_; }

    // The resend control: "Verifying..." while verifying, the countdown while
    // counting, else "Resend code" (also while a resend runs).
    QString resendTitle() const;
    bool isResendEnabled() const;
    bool isCodeEntryEnabled() const { return !isSubmitting_; }

    // Counts down from 60, one step per tick; the view starts it when shown.
    void startCountdown();
    // Sends a new code through the owner; only when the countdown is over and
    // nothing runs. The countdown starts again when it succeeds.
    QCoro::Task<> resendCode();
    void back();

signals:
    void inputTextChanged(const QString& text);
    void codeChanged(const QString& code);
    void timerChanged(int seconds);
    void isResendingChanged(bool resending);
    void isSubmittingChanged(bool submitting);
    void resendErrorMessageChanged(const QString& message);
    // The resend control's title or enabled state may have changed.
    void resendControlChanged();

private:
    void tick();
    void setTimer(int seconds);
    void setResending(bool resending);
    void setResendErrorMessage(const QString& message);

    QString destination_;
    Actions actions_;
    std::unique_ptr<CountdownTimer> countdown_;
    QString inputText_;
    QString code_;
    int timer_ = kCountdownSeconds;
    bool isResending_ = false;
    bool isSubmitting_ = false;
    QString resendErrorMessage_;
};

}  // namespace Zarn
