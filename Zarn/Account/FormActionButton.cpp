/*
 * A push button that draws its title through a child label, so that a spinner can replace it. Both
 * sit between equal stretches, and setWorking shows exactly one of them.
 */
#include "FormActionButton.h"

#include "Zarn/Login/CircularProgressIndicator.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>

namespace Zarn {

FormActionButton::FormActionButton(const QString& title, QWidget* parent) : QPushButton(parent)
{
    auto* label = new QHBoxLayout(this);
    label->setContentsMargins(0, 0, 0, 0);
    label->addStretch(1);
    progress_ = new CircularProgressIndicator(ZarnUI::color(ZarnUI::SystemColor::primary, palette()), this);
    label->addWidget(progress_);
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    QFont semibold = title_->font();
    semibold.setWeight(QFont::DemiBold);
    title_->setFont(semibold);
    // Lets clicks on the title reach the button.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(title_);
    label->addStretch(1);
    // The button's own text stays empty, so assistive tools need the name set here.
    setAccessibleName(title);
    setMinimumHeight(title_->sizeHint().height() + 12);
    setWorking(false);
}

void FormActionButton::setWorking(bool working)
{
    progress_->setVisible(working);
    title_->setVisible(!working);
}

}  // namespace Zarn

#include "moc_FormActionButton.cpp"
