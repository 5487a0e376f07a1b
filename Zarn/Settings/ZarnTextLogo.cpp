/*
 * Builds the logo once as a vector path and fills it with a gradient, scaled to whatever frame it
 * is given. The widget's paintEvent and the static render share drawLogo, so the screen and the
 * image show the same shape.
 */
#include "ZarnTextLogo.h"

#include <QPainter>
#include <QPainterPath>

namespace Zarn {

namespace {

// The word and the mark in logo units: the word's path and, left of it, a
// sun half-risen over a horizon line.
QPainterPath logoPath()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(100);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::PercentageSpacing, 96);
    QPainterPath word;
    word.addText(0, 0, font, QStringLiteral("Zarn"));
    const QRectF bounds = word.boundingRect();
    // Puts the word's top at 0 and its left edge at 0.95 of its height; the mark ends at 0.76,
    // which leaves a gap of 0.19.
    word.translate(-bounds.left() + bounds.height() * 0.95, -bounds.top());

    const qreal h = bounds.height();
    QPainterPath mark;
    mark.addEllipse(QRectF(h * 0.08, h * 0.22, h * 0.6, h * 0.6));
    QPainterPath belowHorizon;
    belowHorizon.addRect(QRectF(0, h * 0.62, h * 0.8, h));
    // The cut at 0.62 keeps the sun's upper 0.4 of 0.6, and the bar starting at 0.7 leaves a thin
    // gap below it.
    mark = mark.subtracted(belowHorizon);
    mark.addRoundedRect(QRectF(0, h * 0.7, h * 0.76, h * 0.1), h * 0.05, h * 0.05);
    return word.united(mark);
}

void drawLogo(QPainter& painter, const QRectF& frame)
{
    static const QPainterPath path = logoPath();
    const QRectF bounds = path.boundingRect();
    // The smaller ratio fits the whole logo; the two translations around the scaling centre it in
    // the frame.
    const qreal scale = std::min(frame.width() / bounds.width(), frame.height() / bounds.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(frame.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
    fill.setColorAt(0, QColor(0xff, 0xd6, 0x0a));
    fill.setColorAt(1, QColor(0xff, 0x7a, 0x1a));
    painter.fillPath(path, fill);
    painter.restore();
}

}  // namespace

ZarnTextLogo::ZarnTextLogo(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kSize);
    //: Accessible name of the program's logo.
    setAccessibleName(tr("Zarn"));
}

QImage ZarnTextLogo::render(QSize size, qreal devicePixelRatio)
{
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so drawing uses logical units: 91 × 24 at ratio 2 fills 182
    // × 48 pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawLogo(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

void ZarnTextLogo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawLogo(painter, rect());
}

}  // namespace Zarn

#include "moc_ZarnTextLogo.cpp"
