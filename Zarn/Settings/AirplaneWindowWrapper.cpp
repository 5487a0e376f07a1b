/*
 * Paints a cabin window and hosts a content widget in its opening. Everything is placed from
 * bezelRect: the painted layers share its centre, and placeOpening moves the two child widgets to
 * match whenever the size changes. The shadows come from a cached image, then paintEvent fills the
 * layers from outside in and strokes their outlines from inside out. The opening's own outline is
 * a separate widget, because child widgets appear above whatever their parent paints.
 */
#include "AirplaneWindowWrapper.h"

#include "ColorHex.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace Zarn {

namespace {

// With an inset of minus half the line width, the stroke lies wholly outside the frame. The
// bezel's -1.5 and 3 put the path 1.5 out, so the line runs from the edge to 3 beyond it.
struct Outline {
    qreal radius;
    qreal inset;  // negative: grown
    qreal lineWidth;
    QString color;
};

// `size` is centred on the bezel, and `clipRadius` rounds both the fill and the clip handed to the
// layers further in.
struct Layer {
    QSizeF size;
    QString fill;
    qreal clipRadius;
    std::optional<Outline> outline;
};

// Outer to inner; the opening's outline is a gradient, drawn over the content.
const Layer kLayers[] = {
    {{164, 208}, QStringLiteral("333333"), 65, Outline{65, -1.5, 3, QStringLiteral("1C1C1C")}},
    {{150, 194}, QStringLiteral("282828"), 58, Outline{58, -0.5, 1, QStringLiteral("868686")}},
    {{141, 185}, QStringLiteral("9F9F9F"), 54, Outline{54, -0.5, 1, QStringLiteral("707070")}},
    {{152, 193}, QStringLiteral("9F9F9F"), 54, std::nullopt},
    {{134, 178}, QStringLiteral("363636"), 51, std::nullopt},
};
constexpr qreal kOpeningRadius = 51;
constexpr qreal kOpeningOutlineWidth = 2;

struct Shadow {
    QString color;
    qreal opacity;
    qreal radius;
    QPointF offset;
};
const Shadow kShadows[] = {
    {QStringLiteral("EDEDED"), 0.43, 66.6, {0, 3}},
    {QStringLiteral("E5E5E5"), 0.03, 153, {0, 0}},
};
// Room around the bezel for the widest shadow.
constexpr qreal kShadowMargin = 2 * 153;

QRectF centredRect(const QPointF& centre, const QSizeF& size)
{
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Pen with butt caps, miter joins at limit 10 and no dashes.
QPen outlinePen(const QBrush& brush, qreal width)
{
    QPen pen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
}

void strokeOutline(QPainter& painter, const QRectF& frame, const Outline& outline, const QBrush& brush)
{
    const QRectF shape = frame.adjusted(outline.inset, outline.inset, -outline.inset, -outline.inset);
    // Subtracting the inset grows the corner radius with the shape, so 65 becomes 66.5 for the
    // bezel and the curves stay concentric.
    painter.strokePath(roundedPath(shape, outline.radius - outline.inset), outlinePen(brush, outline.lineWidth));
}

// `image` blurred by `radius` points.
QImage blurred(const QImage& image, qreal radius)
{
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(image));
    auto* blur = new QGraphicsBlurEffect;
    // The radius arrives in points and is scaled by the pixel ratio: 66.6 at ratio 2 becomes
    // 133.2.
    blur->setBlurRadius(radius * image.devicePixelRatio());
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    // The scene takes ownership of the item, and the item owns its effect, so both go when the
    // local scene does.
    scene.addItem(item);
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    scene.render(&painter, QRectF(result.rect()), QRectF(image.rect()));
    // Painting has to end before the image is altered and returned. The result is drawn in plain
    // pixels and gets its ratio only afterwards.
    painter.end();
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

// The opening's outline: black fading out towards the far right.
class OpeningOutline : public QWidget {
public:
    explicit OpeningOutline(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The widget is larger than the opening by the line width on every side, so this frame is
        // the opening's edge again. The stroke is centred on it, one point inside and one outside,
        // and the extra room keeps the outer half from being cut off.
        const QRectF frame = QRectF(rect()).adjusted(kOpeningOutlineWidth, kOpeningOutlineWidth, -kOpeningOutlineWidth,
                                                     -kOpeningOutlineWidth);
        // The gradient ends three opening widths to the right, 402 points for a width of 134. At
        // the right edge only about a third of the fade has passed, so the line is still roughly
        // two thirds opaque there.
        QLinearGradient gradient(frame.left(), frame.top() + 0.8 * frame.height(), frame.left() + 3 * frame.width(),
                                 frame.top() + 0.5 * frame.height());
        gradient.setColorAt(0, hexNSColor(QStringLiteral("000000")));
        gradient.setColorAt(1, hexNSColor(QStringLiteral("00000000")));
        painter.strokePath(roundedPath(frame, kOpeningRadius), outlinePen(gradient, kOpeningOutlineWidth));
    }
};

}  // namespace

AirplaneWindowWrapper::AirplaneWindowWrapper(QWidget* content, QWidget* parent)
    : QWidget(parent), opening_(new QWidget(this)), outline_(new OpeningOutline(this)), content_(content)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    opening_->setObjectName(QStringLiteral("airplaneWindow.opening"));
    opening_->resize(kOpeningSize);
    // The mask cuts the opening and its children to the rounded shape, which the rectangular
    // content would otherwise overrun at the corners.
    opening_->setMask(QRegion(roundedPath(QRectF(QPointF(0, 0), kOpeningSize), kOpeningRadius).toFillPolygon().toPolygon()));
    content_->setParent(opening_);
    content_->setGeometry(QRect(QPoint(0, 0), kOpeningSize));
    // The outline must stay above the opening, its sibling, or the content would cover the inner
    // half of the line. It lets mouse events through to the content.
    outline_->raise();
    placeOpening();
}

QRectF AirplaneWindowWrapper::bezelRect() const
{
    const qreal boxHeight = kTopPadding + kBezelSize.height() + kBottomPadding;
    // The box is 12 + 208 + 48 = 268 high. In a widget 388 high, 60 remains above it and the bezel
    // starts at 72; at 268 it starts at 12. A lower widget makes the first term negative.
    const qreal top = (height() - boxHeight) / 2 + kTopPadding;
    return QRectF(QPointF((width() - kBezelSize.width()) / 2.0, top), kBezelSize);
}

QRect AirplaneWindowWrapper::openingRect() const
{
    // Rounding goes outward to whole pixels. At width 324 the opening starts at 95 and is 134
    // wide; at 325 the rectangle runs from 95 to 230.
    return centredRect(bezelRect().center(), kOpeningSize).toAlignedRect();
}

QSize AirplaneWindowWrapper::sizeHint() const
{
    return {kBezelSize.width() + 2 * 80, kTopPadding + kBezelSize.height() + kBottomPadding + 2 * 60};
}

QSize AirplaneWindowWrapper::minimumSizeHint() const
{
    // The extra 6 leaves 3 points on each side, the width of the bezel's outline.
    return {kBezelSize.width() + 6, kTopPadding + kBezelSize.height() + kBottomPadding};
}

void AirplaneWindowWrapper::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOpening();
}

void AirplaneWindowWrapper::placeOpening()
{
    const QRect opening = openingRect();
    // Only the position is taken, as the opening keeps the fixed size its mask was made for.
    opening_->move(opening.topLeft());
    const int margin = qCeil(kOpeningOutlineWidth);
    outline_->setGeometry(opening.adjusted(-margin, -margin, margin, margin));
}

const QImage& AirplaneWindowWrapper::shadows()
{
    const qreal ratio = devicePixelRatioF();
    // Blurring is costly, so the image is rebuilt only when the pixel ratio changes, such as on a
    // move to another screen. Resizing does not matter, since the image depends on the bezel's
    // fixed size.
    if (!shadows_.isNull() && qFuzzyCompare(shadows_.devicePixelRatio(), ratio)) return shadows_;
    // The area is 164 + 612 = 776 by 820 points, or 1552 by 1640 pixels at ratio 2. paintEvent
    // offsets the image by the same margin to bring its bezel under the real one.
    const QSizeF area(kBezelSize.width() + 2 * kShadowMargin, kBezelSize.height() + 2 * kShadowMargin);
    shadows_ = QImage((area * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shadows_.setDevicePixelRatio(ratio);
    shadows_.fill(Qt::transparent);
    QPainter painter(&shadows_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bezel(QPointF(kShadowMargin, kShadowMargin), kBezelSize);
    // Each shadow is the bezel's shape in its own colour and opacity, blurred alone and then laid
    // over the earlier one.
    for (const Shadow& shadow : kShadows) {
        QImage shape(shadows_.size(), QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        QColor color = hexNSColor(shadow.color);
        color.setAlphaF(shadow.opacity);
        shapePainter.fillPath(roundedPath(bezel.translated(shadow.offset), kLayers[0].clipRadius), color);
        shapePainter.end();
        painter.drawImage(QPointF(0, 0), blurred(shape, shadow.radius));
    }
    return shadows_;
}

void AirplaneWindowWrapper::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bezel = bezelRect();
    painter.drawImage(bezel.topLeft() - QPointF(kShadowMargin, kShadowMargin), shadows());

    // Each layer fills its rounded frame inside every outer layer's clip; an
    // outline lies over the layers within it, inside the outer clips only.
    const QPointF centre = bezel.center();
    QPainterPath outerClip;
    outerClip.addRect(QRectF(rect()));
    struct PendingOutline {
        QRectF frame;
        QPainterPath clip;  // the outer layers' clip it is drawn in
        const Outline* outline;
    };
    QList<PendingOutline> outlines;
    for (const Layer& layer : kLayers) {
        const QRectF frame = centredRect(centre, layer.size);
        // Intersecting with the outer clip keeps a layer within those before it. The fourth, 152
        // wide, is larger than the third at 141 and is therefore cut to the third's shape.
        const QPainterPath clip = outerClip.intersected(roundedPath(frame, layer.clipRadius));
        painter.fillPath(clip, hexNSColor(layer.fill));
        // The clip is stored before this layer narrows it, because the outline lies outside the
        // layer's own frame and would otherwise be cut away. The pointer stays valid since kLayers
        // is static.
        if (layer.outline) outlines.prepend({frame, outerClip, &*layer.outline});
        outerClip = clip;
    }
    // Inner outlines first: each outer one is drawn over what it holds.
    for (const PendingOutline& pending : outlines) {
        // Saving and restoring drops this clip before the next outline, which needs a wider one.
        painter.save();
        painter.setClipPath(pending.clip);
        strokeOutline(painter, pending.frame, *pending.outline, hexNSColor(pending.outline->color));
        painter.restore();
    }
}

}  // namespace Zarn

#include "moc_AirplaneWindowWrapper.cpp"
