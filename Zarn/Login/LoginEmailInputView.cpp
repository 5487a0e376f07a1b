/*
 * Binds a line edit to the e-mail model in both directions: edits go to the model, and changes of
 * the model come back to the field. The view keeps a reference, so the model must outlive it.
 */
#include "LoginEmailInputView.h"

#include "LoginEmailInputModel.h"
#include "LoginInputSurface.h"

#include <QHBoxLayout>
#include <QLineEdit>

namespace Zarn {

LoginEmailInputView::LoginEmailInputView(LoginEmailInputModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 0);
    auto* surface = new LoginInputSurface(this);
    auto* inside = new QHBoxLayout(surface);
    inside->setContentsMargins(20, 18, 20, 18);
    //: Prompt of the e-mail field.
    field_ = makeSurfaceLineEdit(tr("Email"), 14, surface);
    field_->setAccessibleName(tr("Email"));
    field_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    field_->setText(model_.email());
    inside->addWidget(field_);
    surface->setFocusTarget(field_);
    outer->addWidget(surface);

    // textEdited fires for user input but not for setText(), so text written from the model does
    // not travel back to it.
    connect(field_, &QLineEdit::textEdited, &model_, &LoginEmailInputModel::setEmail);
    connect(&model_, &LoginEmailInputModel::emailChanged, field_, [this](const QString& text) {
        // Setting even equal text would move the cursor to the end in the middle of typing.
        if (field_->text() != text) field_->setText(text);
    });
}

void LoginEmailInputView::setInputFocused(bool focused)
{
    if (focused) field_->setFocus(Qt::OtherFocusReason);
    else field_->clearFocus();
}

}  // namespace Zarn

#include "moc_LoginEmailInputView.cpp"
