/*
 * Builds the nickname form and keeps it in step with its model. Edits, Return and button clicks go
 * to the model, whose change signals all lead to render(), which redraws every changing part from
 * the model's state. The first show loads the current nickname into the model and focuses the
 * field.
 */
#include "EditNameView.h"

#include "EditNameModel.h"
#include "FailureText.h"
#include "FormActionButton.h"

#include "Zarn/Navigation/ScreenTitle.h"
#include "Zarn/Settings/ZarnBorderlessFormButtons.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace Zarn {

EditNameView::EditNameView(ScreenContext context, ZarnKit::AuthManager& auth, std::optional<QString> currentName,
                           std::function<void()> onSuccess, QWidget* parent)
    : QWidget(parent), context_(std::move(context))
{
    // Uses the member context_, since the parameter has already been moved from. The view is the
    // model's parent, so closing the view destroys the model while a running save continues.
    model_ = new EditNameModel(auth, std::move(currentName), std::move(onSuccess), context_.dismiss, this);
    //: Account: edit nickname title
    setWindowTitle(tr("Nickname"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(makeScreenTitle(this));

    //: Header above nickname input
    auto* nameSection = new QGroupBox(tr("Nickname"), this);
    auto* nameLayout = new QVBoxLayout(nameSection);
    field_ = new QLineEdit(nameSection);
    field_->setObjectName(QStringLiteral("nickname.field"));
    //: Placeholder for nickname input
    field_->setPlaceholderText(tr("Your nickname"));
    nameLayout->addWidget(field_);
    outer->addWidget(nameSection);

    auto* saveSection = new QGroupBox(this);
    auto* saveLayout = new QVBoxLayout(saveSection);
    //: Save button
    saveButton_ = new FormActionButton(tr("Save"), saveSection);
    saveButton_->setObjectName(QStringLiteral("nickname.save"));
    saveLayout->addWidget(saveButton_);
    outer->addWidget(saveSection);

    errorSection_ = new QGroupBox(this);
    auto* errorLayout = new QVBoxLayout(errorSection_);
    errorLabel_ = makeFailureText(errorSection_);
    errorLabel_->setObjectName(QStringLiteral("nickname.error"));
    errorLayout->addWidget(errorLabel_);
    outer->addWidget(errorSection_);
    outer->addStretch(1);
    ZarnBorderlessFormButtons::apply(this, true);

    // textEdited fires for the user's edits only, so the setText in render() does not come back as
    // input.
    connect(field_, &QLineEdit::textEdited, model_, &EditNameModel::setInput);
    // Return reaches save() even while the button is disabled; the model's own check turns it
    // away.
    connect(field_, &QLineEdit::returnPressed, model_, &EditNameModel::save);
    connect(saveButton_, &QPushButton::clicked, model_, &EditNameModel::save);
    connect(model_, &EditNameModel::inputChanged, this, &EditNameView::render);
    connect(model_, &EditNameModel::isWorkingChanged, this, &EditNameView::render);
    connect(model_, &EditNameModel::canSaveChanged, this, &EditNameView::render);
    connect(model_, &EditNameModel::errorMessageChanged, this, &EditNameView::render);
    // Sets the initial state, with the error section hidden; it needs all the widgets above to
    // exist.
    render();
}

QLabel* EditNameView::saveTitle() const { return saveButton_->titleLabel(); }

CircularProgressIndicator* EditNameView::progress() const { return saveButton_->progress(); }

void EditNameView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later shows must not call appear() again, as that would replace typed text with the current
    // nickname.
    if (appeared_) return;
    appeared_ = true;
    model_->appear();
    field_->setFocus();
}

void EditNameView::render()
{
    // Writing the same text back would move the cursor to the end while the user types in the
    // middle.
    if (field_->text() != model_->input()) field_->setText(model_->input());
    const bool working = model_->isWorking();
    saveButton_->setWorking(working);
    saveButton_->setEnabled(!working && model_->canSave());
    errorLabel_->setText(model_->errorMessage());
    errorSection_->setVisible(!model_->errorMessage().isEmpty());
}

}  // namespace Zarn

#include "moc_EditNameView.cpp"
