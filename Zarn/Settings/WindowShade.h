#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

namespace Zarn {

// The pull-down shade of the window-shade preview, 152 × 214: a blind
// shaded from dark to grey, the rounded lip under it (the blind covers its
// upper half) and the text logo as a dark template in its middle.
//
// It reads the pointer: a press and release that never moved 10 points
// away is a click; a move of 10 points or more starts a drag, reported with
// the pointer's vertical travel since the press until the release.
class WindowShade : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{152, 214};
    static constexpr QSize kBlindSize{152, 172};
    static constexpr QSize kLipSize{152, 42};
    static constexpr qreal kDragThreshold = 10;

    explicit WindowShade(QWidget* parent = nullptr);

    QSize sizeHint() const override { return kSize; }
    bool isDragging() const { return dragging_; }

signals:
    void clicked();
    // The pointer's vertical travel since the press, in points.
    void dragChanged(qreal translationY);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF pressPosition_;  // global
};

}  // namespace Zarn
