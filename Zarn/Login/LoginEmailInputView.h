#pragma once

#include <QWidget>

class QLineEdit;

namespace Zarn {

class LoginEmailInputModel;

// The e-mail input of the sign-in sheet; the text is kept as typed.
class LoginEmailInputView : public QWidget {
    Q_OBJECT
public:
    explicit LoginEmailInputView(LoginEmailInputModel& model, QWidget* parent = nullptr);

    QLineEdit* emailField() const { return field_; }
    void setInputFocused(bool focused);

private:
    LoginEmailInputModel& model_;
    QLineEdit* field_;
};

}  // namespace Zarn
