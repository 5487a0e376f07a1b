/*
 * Makes the label that forms use for failure messages.
 */
#include "FailureText.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QLabel>

namespace Zarn {

QLabel* makeFailureText(QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Markup in a message is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ZarnUI::font(ZarnUI::TextStyle::footnote));
    QPalette red = label->palette();
    // Reads the parent's palette, so the parent must not be null.
    red.setColor(QPalette::WindowText, ZarnUI::color(ZarnUI::SystemColor::red, parent->palette()));
    label->setPalette(red);
    return label;
}

}  // namespace Zarn
