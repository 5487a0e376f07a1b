/*
 * Plays a damped spring's closed-form motion through a `QVariantAnimation`: the formula serves as
 * the easing curve, and the animation scales it between the two ends. The duration follows from
 * the constants alone, so a short and a long way take equally long. A run that is not stopped ends
 * with the exact target, then `finished`.
 */
#include "ShadeSpring.h"

#include <QEasingCurve>

#include <cmath>
#include <numbers>

namespace Zarn {

namespace {

// About 15.7 rad/s, which makes the decay 14.1 per second and the damped frequency 6.85 rad/s.
constexpr double kNaturalFrequency = 2 * std::numbers::pi / ShadeSpring::kResponse;
constexpr double kDecay = ShadeSpring::kDampingFraction * kNaturalFrequency;
const double kDampedFrequency = kNaturalFrequency * std::sqrt(1 - ShadeSpring::kDampingFraction * ShadeSpring::kDampingFraction);
// Until what remains is at most a thousandth of the way: the envelope of the
// remainder is e^(−decay·t) ÷ √(1 − fraction²).
const double kSettleSeconds =
    std::log(1000.0 / std::sqrt(1 - ShadeSpring::kDampingFraction * ShadeSpring::kDampingFraction)) / kDecay;

// `share` is the elapsed part of the duration, 0 to 1. The result passes 1 by about 0.0015 near
// 0.46 s before it settles.
double easing(qreal share) { return ShadeSpring::progress(share * kSettleSeconds); }

}  // namespace

double ShadeSpring::progress(double seconds)
{
    // The sine term cancels the initial speed, so the motion leaves 0 from rest.
    return 1 - std::exp(-kDecay * seconds) *
                   (std::cos(kDampedFrequency * seconds) + kDecay / kDampedFrequency * std::sin(kDampedFrequency * seconds));
}

ShadeSpring::ShadeSpring(QObject* parent) : QObject(parent), animation_(new QVariantAnimation(this))
{
    QEasingCurve curve;
    curve.setCustomType(&easing);
    animation_->setEasingCurve(curve);
    animation_->setDuration(durationMs());
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { emit valueChanged(value.toDouble()); });
    connect(animation_, &QAbstractAnimation::finished, this, [this] {
        // Exactly the target, whatever the curve's last step gave.
        emit valueChanged(target_);
        emit finished();
    });
}

// ln(1000 ÷ 0.436) ÷ 14.14 is about 0.547 s, rounded up to 548 ms.
int ShadeSpring::durationMs() const { return static_cast<int>(std::ceil(kSettleSeconds * 1000)); }

void ShadeSpring::start(double from, double to)
{
    stop();
    target_ = to;
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    animation_->start();
}

void ShadeSpring::stop()
{
    if (animation_->state() == QAbstractAnimation::Stopped) return;
    // Stopping by hand emits no `finished` of QAbstractAnimation.
    animation_->stop();
}

bool ShadeSpring::isRunning() const { return animation_->state() == QAbstractAnimation::Running; }

}  // namespace Zarn

#include "moc_ShadeSpring.cpp"
