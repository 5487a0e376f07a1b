/*
 * Attaches an opacity effect and an endless animation to a view, then watches that view's show and
 * hide events as an event filter to start, pause and resume the swing. The view still receives
 * those events.
 */
#include "PulseShimmerModifier.h"

#include "PulseView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QAbstractAnimation>
#include <QWidget>

namespace Zarn {

PulseShimmerModifier* PulseShimmerModifier::apply(QWidget* view) { return new PulseShimmerModifier(view); }

PulseShimmerModifier::PulseShimmerModifier(QWidget* view)
    : QObject(view),
      effect_(new QGraphicsOpacityEffect),  // owned by the view once set
      animation_(breathingAnimation(effect_, kLowOpacity, kHighOpacity, kHalfPeriodMs, this))
{
    effect_->setOpacity(kLowOpacity);
    view->setGraphicsEffect(effect_);
    view->installEventFilter(this);
    // A view already on screen sends no Show event for the filter to start from.
    if (view->isVisible()) animation_->start();
}

qreal PulseShimmerModifier::opacity() const { return effect_->opacity(); }

bool PulseShimmerModifier::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

bool PulseShimmerModifier::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // A paused swing goes on from where it stood; a stopped one is at its first appearance; a
        // running one is left alone.
        if (animation_->state() == QAbstractAnimation::Paused) animation_->resume();
        else if (animation_->state() == QAbstractAnimation::Stopped) animation_->start();
    } else if (event->type() == QEvent::Hide && isAnimating()) {
        animation_->pause();  // a hidden skeleton costs no frames
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace Zarn

#include "moc_PulseShimmerModifier.cpp"
