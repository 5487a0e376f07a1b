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
    step->setEasingCurve(QEasingCurve::InOutQuad);
    return step;
}

}  // namespace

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
    effect_->setOpacity(kRestingOpacity);
    content_->setParent(this);
    content_->setGraphicsEffect(effect_);
    content_->setGeometry(rect());
}

qreal PulseView::contentOpacity() const { return effect_->opacity(); }

void PulseView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (isPulsing_) return;
    isPulsing_ = true;
    animation_->start();
    emit isPulsingChanged(true);
}

void PulseView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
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
