/*
 * Draws one line of text cut to the current width, and lets a layout shrink the label that far.
 * The text is cut anew at each paint, so no resize handling is needed and the stored text stays
 * whole.
 */
#include "ElidedLabel.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QPainter>
#include <QStyle>

namespace Zarn {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // QLabel's own minimum would be the whole unwrapped line; an empty text needs no room for an
    // ellipsis.
    const int ellipsis = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(QStringLiteral("\u2026"));
    return {ellipsis + margins.left() + margins.right(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setTextOpacity(qreal opacity)
{
    textOpacity_ = opacity;
    update();
}

QColor ElidedLabel::textColor() const { return ZarnUI::withOpacity(palette().color(foregroundRole()), textOpacity_); }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPalette colours = palette();
    colours.setColor(foregroundRole(), textColor());
    // visualAlignment mirrors leading alignment in right-to-left layouts.
    style()->drawItemText(&painter, contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())) | Qt::TextSingleLine,
                          colours, isEnabled(), shownText(), foregroundRole());
}

}  // namespace Zarn

#include "moc_ElidedLabel.cpp"
