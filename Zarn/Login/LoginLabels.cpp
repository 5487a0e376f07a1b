/*
 * Creates plain-text labels for the sign-in screens and recolours widgets through a changed copy
 * of their palette.
 */
#include "LoginLabels.h"

#include "ZarnUI/Style/TextStyle.h"

#include <QLabel>

namespace Zarn {

QLabel* loginLabel(const QString& text, qreal size, QFont::Weight weight, std::optional<QColor> color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ZarnUI::systemFont(size, weight));
    if (color) setTextColor(label, *color);
    return label;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    // Sets three roles, because labels, buttons and text fields each draw their text with a
    // different one.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

}  // namespace Zarn
