#pragma once

#include <QObject>

class QGraphicsOpacityEffect;
class QAbstractAnimation;
class QWidget;

namespace Zarn {

// Makes a skeleton layout shimmer: the view starts at opacity 0.3 and, from
// its first appearance, swings up to 1.0 and back, 1.2 s each way with
// ease-in-out. The modifier is the view's child and its graphics effect.
class PulseShimmerModifier : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kLowOpacity = 0.3;
    static constexpr qreal kHighOpacity = 1.0;
    static constexpr int kHalfPeriodMs = 1200;

    static PulseShimmerModifier* apply(QWidget* view);

    qreal opacity() const;
    bool isAnimating() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PulseShimmerModifier(QWidget* view);

    QGraphicsOpacityEffect* effect_;
    QAbstractAnimation* animation_;
};

}  // namespace Zarn
