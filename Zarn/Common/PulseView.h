#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractAnimation;
class QGraphicsOpacityEffect;

namespace Zarn {

// An endless swing of `effect`'s opacity from `from` to `to` and back, each
// way `halfPeriodMs` long with ease-in-out; not started.
QAbstractAnimation* breathingAnimation(QGraphicsOpacityEffect* effect, qreal from, qreal to, int halfPeriodMs, QObject* parent);

// A loading placeholder: its content breathes between opacity 0.8 and 0.4,
// 1.2 s each way with ease-in-out, from its first appearance for as long as
// it is shown.
class PulseView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isPulsing READ isPulsing NOTIFY isPulsingChanged)
public:
    static constexpr qreal kRestingOpacity = 0.8;
    static constexpr qreal kPulsedOpacity = 0.4;
    static constexpr int kHalfPeriodMs = 1200;

    // Takes `content` as its only child, filling the view.
    explicit PulseView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    bool isPulsing() const { return isPulsing_; }
    // The content's current opacity.
    qreal contentOpacity() const;

signals:
    void isPulsingChanged(bool pulsing);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> content_;
    QGraphicsOpacityEffect* effect_;
    QAbstractAnimation* animation_;
    bool isPulsing_ = false;
};

// A grey rectangle at opacity 0.3: the placeholder of a picture.
class GreyRectangle : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kOpacity = 0.3;
    explicit GreyRectangle(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace Zarn
