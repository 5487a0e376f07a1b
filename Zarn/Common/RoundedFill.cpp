/*
 * Paints one antialiased rounded rectangle over the widget's whole area and lets mouse events pass
 * to what lies beneath. Setting a new corner radius schedules a repaint, while setting the same
 * one costs nothing.
 */
#include "RoundedFill.h"

#include <QPainter>

namespace Zarn {

RoundedFill::RoundedFill(QColor color, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), color_(std::move(color)), cornerRadius_(cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RoundedFill::setCornerRadius(qreal radius)
{
    if (radius == cornerRadius_) return;
    cornerRadius_ = radius;
    update();
}

void RoundedFill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

}  // namespace Zarn

#include "moc_RoundedFill.cpp"
