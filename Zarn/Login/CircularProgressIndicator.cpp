/*
 * Draws a faint full ring with a brighter arc over it, and moves the arc by a timer that runs
 * between the show and hide events.
 */
#include "CircularProgressIndicator.h"

#include <QPainter>
#include <QTimerEvent>

namespace Zarn {

CircularProgressIndicator::CircularProgressIndicator(QColor tint, QWidget* parent) : QWidget(parent), tint_(std::move(tint))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CircularProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const qreal pen = qMax<qreal>(2, side / 9);
    // The inset keeps the stroke, centred on the ring, inside the widget: an 18 by 18 widget gives
    // a pen of 2 and a ring of 14 starting at 2.
    const QRectF ring = QRectF((width() - side) / 2, (height() - side) / 2, side, side).adjusted(pen, pen, -pen, -pen);
    QColor faint = tint_;
    faint.setAlphaF(tint_.alphaF() * 0.25f);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(tint_, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise; the minus sign makes the 100-degree
    // arc turn clockwise.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

void CircularProgressIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start(50, this);
}

void CircularProgressIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    timer_.stop();
}

void CircularProgressIndicator::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId()) return QWidget::timerEvent(event);
    // Twelve steps of 50 ms make a turn of about 0.6 seconds.
    angle_ = (angle_ + 30) % 360;
    update();
}

}  // namespace Zarn

#include "moc_CircularProgressIndicator.cpp"
