#pragma once

#include <QGraphicsEffect>

namespace Zarn {

// Clips a widget (and everything inside it) to a rectangle with rounded,
// antialiased corners.
class RoundedCornersEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit RoundedCornersEffect(qreal radius, QObject* parent = nullptr);

    qreal radius() const { return radius_; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal radius_;
};

}  // namespace Zarn
