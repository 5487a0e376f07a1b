/*
 * Turns the text of a code field into a cleaned code, hands that to the owner once it is complete,
 * and gates resending behind a countdown. Text enters through setInputText, which updates the code
 * and may call onSubmit; the owner is to answer with setSubmitting, which freezes both the input
 * and the resend control. Setters announce a value only when it differs, and changes of the timer,
 * the resending flag and the submitting flag are passed on as resendControlChanged, since the
 * control's state depends on all three.
 */
#include "VerificationCodeModel.h"

#include "IdentityFailureMessages.h"
#include "InputSanitizers.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/Auth/AuthManager.h"
#include "ZarnKit/GraphemeText.h"

#include "Platform/Error.h"

#include <QPointer>

namespace Zarn {

VerificationCodeModel::VerificationCodeModel(QString destination, Actions actions,
                                             std::unique_ptr<CountdownTimer> countdown, QObject* parent)
    : QObject(parent), destination_(std::move(destination)), actions_(std::move(actions)), countdown_(std::move(countdown))
{
    connect(countdown_.get(), &CountdownTimer::tick, this, &VerificationCodeModel::tick);
    connect(this, &VerificationCodeModel::timerChanged, this, &VerificationCodeModel::resendControlChanged);
    connect(this, &VerificationCodeModel::isResendingChanged, this, &VerificationCodeModel::resendControlChanged);
    connect(this, &VerificationCodeModel::isSubmittingChanged, this, &VerificationCodeModel::resendControlChanged);
}

QString VerificationCodeModel::message() const
{
    return tr("The code has been sent to %1").arg(ZarnKit::AuthManager::maskedContact(destination_));
}

void VerificationCodeModel::setInputText(const QString& text)
{
    if (isSubmitting_ || text == inputText_) return;
    inputText_ = text;
    emit inputTextChanged(inputText_);
    const QString code = sanitizedVerificationCode(inputText_);
    // Text that changes without changing the cleaned code ends here, so extra characters that the
    // cleaning drops do not submit a complete code again.
    if (code == code_) return;
    code_ = code;
    emit codeChanged(code_);
    if (ZarnKit::characterCount(code_) == kCodeLength && actions_.onSubmit) actions_.onSubmit(code_);
}

void VerificationCodeModel::setSubmitting(bool submitting)
{
    if (submitting == isSubmitting_) return;
    isSubmitting_ = submitting;
    emit isSubmittingChanged(isSubmitting_);
}

QString VerificationCodeModel::resendTitle() const
{
    //: Shown on the resend control while the typed code is checked.
    if (isSubmitting_) return tr("Verifying...");
    //: Resend control while the countdown runs; %1 is the seconds left.
    if (timer_ > 0) return tr("Resend code (%1s)").arg(timer_);
    return tr("Resend code");
}

// timer_ begins at 60, so nothing can be resent until the ticks have brought it to 0.
bool VerificationCodeModel::isResendEnabled() const
{
    return timer_ == 0 && !isResending_ && !isSubmitting_ && actions_.resend;
}

void VerificationCodeModel::startCountdown()
{
    setTimer(kCountdownSeconds);
    countdown_->start();
}

void VerificationCodeModel::tick()
{
    // Sixty ticks take the count from 60 to 0 and the sixty-first stops the timer, so a restart in
    // between finds it still running.
    if (timer_ < 1) {
        countdown_->stop();
        return;
    }
    setTimer(timer_ - 1);
}

QCoro::Task<> VerificationCodeModel::resendCode()
{
    if (!isResendEnabled()) co_return;
    const QPointer<VerificationCodeModel> self(this);
    // Held here: the owner's operation may outlive this model.
    const std::function<QCoro::Task<>()> resend = actions_.resend;
    setResendErrorMessage(QString());
    // Set before the send starts, so that a second call meanwhile fails the check at the top.
    setResending(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> sending = resend();
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may be destroyed during the wait; members may be touched only past this check.
    if (!self) co_return;
    setResending(false);
    if (!failure) {
        // A running timer keeps its rhythm, so the count never falls faster
        // than once a second.
        startCountdown();
    } else if (!ZarnKit::isCancellation(failure)) {
        // A cancelled send shows no message and starts no countdown.
        setResendErrorMessage(userFacingMessage(failure));
    }
}

void VerificationCodeModel::back()
{
    if (actions_.onBack) actions_.onBack();
}

void VerificationCodeModel::setTimer(int seconds)
{
    if (seconds == timer_) return;
    timer_ = seconds;
    emit timerChanged(timer_);
}

void VerificationCodeModel::setResending(bool resending)
{
    if (resending == isResending_) return;
    isResending_ = resending;
    emit isResendingChanged(isResending_);
}

void VerificationCodeModel::setResendErrorMessage(const QString& message)
{
    if (message == resendErrorMessage_) return;
    resendErrorMessage_ = message;
    emit resendErrorMessageChanged(resendErrorMessage_);
}

}  // namespace Zarn

#include "moc_VerificationCodeModel.cpp"
