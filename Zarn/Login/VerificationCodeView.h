#pragma once

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace Zarn {

class CircularProgressIndicator;
class VerificationCodeModel;

// The six boxes that show the typed code, one character each.
class CodeBoxes : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxWidth = 48;
    static constexpr int kBoxHeight = 56;
    static constexpr int kSpacing = 8;

    explicit CodeBoxes(QWidget* parent = nullptr);

    void setCode(const QString& code);
    // The characters shown, one per box; empty for an empty box.
    QStringList boxTexts() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList characters_;
};

// The resend control: the countdown, "Resend code", or a spinner with
// "Verifying...".
class ResendCodeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ResendCodeButton(QWidget* parent = nullptr);

    void present(const QString& title, bool isVerifying, bool isCounting);
    bool showsProgress() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CircularProgressIndicator* progress_;
    QLabel* label_;
};

// The code step of the sign-in sheet over its model: the back button and
// "Input code", where the code went, the boxes with the hidden field on top,
// and the resend control with the last resend failure under it.
class VerificationCodeView : public QWidget {
    Q_OBJECT
public:
    explicit VerificationCodeView(VerificationCodeModel& model, QWidget* parent = nullptr);

    QAbstractButton* backButton() const { return back_; }
    QLabel* messageLabel() const { return message_; }
    QLineEdit* codeField() const { return field_; }
    CodeBoxes* boxes() const { return boxes_; }
    ResendCodeButton* resendButton() const { return resend_; }
    QLabel* resendErrorLabel() const { return resendError_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showResendControl();
    void showSubmitting();

    VerificationCodeModel& model_;
    QAbstractButton* back_;
    QLabel* message_;
    CodeBoxes* boxes_;
    QLineEdit* field_;
    ResendCodeButton* resend_;
    QLabel* resendError_;
    bool appeared_ = false;
};

}  // namespace Zarn
