/*
 * Builds an endless opacity swing and two placeholder widgets. breathingAnimation() chains two
 * eased steps on one effect; PulseView puts such an effect on its content and starts the swing at
 * its first show event. GreyRectangle only paints and takes no part in the swing.
 */
#include "PulseView.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

namespace Zarn {

namespace {

QPropertyAnimation* opacityStep(QGraphicsOpacityEffect* effect, qreal from, qreal to, int duration, QObject* parent)
{
    auto* step = new QPropertyAnimation(effect, "opacity", parent);
    step->setStartValue(from);
    step->setEndValue(to);
    step->setDuration(duration);
    // The usual ease-in-out timing curve: a cubic Bézier through (0.42, 0) and (0.58, 1).
    QEasingCurve easeInOut(QEasingCurve::BezierSpline);
    // Two control points, then the end point: the curve must end at (1, 1) for a step to arrive at
    // its end value.
    easeInOut.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    step->setEasingCurve(easeInOut);
    return step;
}

}  // namespace

// The second step begins where the first ends, so the loop has no jump: from 0.8 to 0.4 at 1200 ms
// each way, a round takes 2400 ms and ends at 0.8 again. The group is the parent of both steps.
QAbstractAnimation* breathingAnimation(QGraphicsOpacityEffect* effect, qreal from, qreal to, int halfPeriodMs, QObject* parent)
{
    auto* animation = new QSequentialAnimationGroup(parent);
    animation->addAnimation(opacityStep(effect, from, to, halfPeriodMs, animation));
    animation->addAnimation(opacityStep(effect, to, from, halfPeriodMs, animation));
    animation->setLoopCount(-1);
    return animation;
}

PulseView::PulseView(QWidget* content, QWidget* parent)
    : QWidget(parent),
      content_(content ? content : new QWidget),
      effect_(new QGraphicsOpacityEffect),  // owned by the content once set
      animation_(breathingAnimation(effect_, kRestingOpacity, kPulsedOpacity, kHalfPeriodMs, this))
{
    // The animation writes no opacity before it starts, so the resting value is set here.
    effect_->setOpacity(kRestingOpacity);
    content_->setParent(this);
    content_->setGraphicsEffect(effect_);
    content_->setGeometry(rect());
}

qreal PulseView::contentOpacity() const { return effect_->opacity(); }

bool PulseView::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

void PulseView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (isPulsing_) {
        animation_->resume();
        return;
    }
    // Nothing clears this flag, so start() and the signal belong to the first show only.
    isPulsing_ = true;
    animation_->start();
    emit isPulsingChanged(true);
}

void PulseView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden placeholder costs no frames; it goes on where it was when shown again.
    if (animation_->state() == QAbstractAnimation::Running) animation_->pause();
}

void PulseView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The QPointer is null once the content has been deleted elsewhere.
    if (content_) content_->setGeometry(rect());
}

GreyRectangle::GreyRectangle(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GreyRectangle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZarnUI::withOpacity(ZarnUI::color(ZarnUI::SystemColor::grey, palette()), kOpacity));
}

}  // namespace Zarn

#include "moc_PulseView.cpp"
