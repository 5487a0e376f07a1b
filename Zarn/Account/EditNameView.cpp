#include "EditNameView.h"

#include "EditNameModel.h"
#include "FailureText.h"

#include "Zarn/Login/CircularProgressIndicator.h"
#include "Zarn/Navigation/ScreenTitle.h"
#include "Zarn/Settings/ZarnBorderlessFormButtons.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zarn {

EditNameView::EditNameView(ScreenContext context, ZarnKit::AuthManager& auth, std::optional<QString> currentName,
                           std::function<void()> onSuccess, QWidget* parent)
    : QWidget(parent), context_(std::move(context))
{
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
    saveButton_ = new QPushButton(saveSection);
    saveButton_->setObjectName(QStringLiteral("nickname.save"));
    auto* label = new QHBoxLayout(saveButton_);
    label->setContentsMargins(0, 0, 0, 0);
    label->addStretch(1);
    progress_ = new CircularProgressIndicator(ZarnUI::color(ZarnUI::SystemColor::primary, palette()), saveButton_);
    label->addWidget(progress_);
    //: Save button
    saveTitle_ = new QLabel(tr("Save"), saveButton_);
    saveTitle_->setTextFormat(Qt::PlainText);
    QFont semibold = saveTitle_->font();
    semibold.setWeight(QFont::DemiBold);
    saveTitle_->setFont(semibold);
    saveTitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(saveTitle_);
    label->addStretch(1);
    saveButton_->setAccessibleName(saveTitle_->text());
    saveButton_->setMinimumHeight(saveTitle_->sizeHint().height() + 12);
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

    connect(field_, &QLineEdit::textEdited, model_, &EditNameModel::setInput);
    connect(field_, &QLineEdit::returnPressed, model_, &EditNameModel::save);
    connect(saveButton_, &QPushButton::clicked, model_, &EditNameModel::save);
    connect(model_, &EditNameModel::inputChanged, this, &EditNameView::render);
    connect(model_, &EditNameModel::isWorkingChanged, this, &EditNameView::render);
    connect(model_, &EditNameModel::canSaveChanged, this, &EditNameView::render);
    connect(model_, &EditNameModel::errorMessageChanged, this, &EditNameView::render);
    render();
}

void EditNameView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    model_->appear();
    field_->setFocus();
}

void EditNameView::render()
{
    if (field_->text() != model_->input()) field_->setText(model_->input());
    const bool working = model_->isWorking();
    progress_->setVisible(working);
    saveTitle_->setVisible(!working);
    saveButton_->setEnabled(!working && model_->canSave());
    errorLabel_->setText(model_->errorMessage());
    errorSection_->setVisible(!model_->errorMessage().isEmpty());
}

}  // namespace Zarn
