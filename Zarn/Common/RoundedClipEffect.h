#pragma once

#include <QColor>
#include <QGraphicsEffect>

namespace Zarn {

// Draws its widget, children included, inside a rounded rectangle with smooth
// edges: optionally with a border drawn inside that shape, turned and scaled
// about the widget's centre. What it turns out of the widget's own frame is
// drawn too (the parent clips it). Painting only: clicks still land on the
// widget's unturned frame.
class RoundedClipEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    struct Style {
        qreal cornerRadius = 0;
        qreal borderWidth = 0;
        QColor borderColor = Qt::white;
        qreal rotationDegrees = 0;  // negative: anticlockwise
        qreal scale = 1;
    };

    explicit RoundedClipEffect(Style style, QObject* parent = nullptr);

    const Style& style() const { return style_; }
    // The turn and scale about the centre of `frame`.
    QTransform transformFor(const QRectF& frame) const;

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    Style style_;
};

}  // namespace Zarn
