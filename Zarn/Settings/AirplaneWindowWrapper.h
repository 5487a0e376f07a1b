#pragma once

#include <QImage>
#include <QWidget>

namespace Zarn {

// A drawn airplane cabin window around any content: five nested rounded
// layers (bezel 164 × 208 down to the 134 × 178 opening), their outlines, and
// the bezel's two soft light shadows. The content fills the opening, clipped
// to its rounded shape. The bezel sits centred across the widget's width,
// with 12 points above it and 48 below, the whole centred in the height.
class AirplaneWindowWrapper : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kBezelSize{164, 208};
    static constexpr QSize kOpeningSize{134, 178};
    static constexpr int kTopPadding = 12;
    static constexpr int kBottomPadding = 48;

    // Takes `content` as the opening's child, resized to the opening.
    explicit AirplaneWindowWrapper(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    QWidget* opening() const { return opening_; }
    // The bezel's rectangle in this widget.
    QRectF bezelRect() const;
    QRect openingRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOpening();
    const QImage& shadows();

    QWidget* opening_;
    QWidget* outline_;
    QWidget* content_;
    QImage shadows_;  // both shadows around the bezel, made once per pixel ratio
};

}  // namespace Zarn
