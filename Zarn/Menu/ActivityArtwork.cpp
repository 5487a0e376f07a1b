/*
 * Paints small one-colour glyphs with QPainter, either on a painter the caller has set up or into
 * a fresh transparent image. The render methods share one helper, which makes the image, flips the
 * y axis and then runs the drawing code. The animation depends on the frame index alone, which is
 * eased to a number from 0 to 1 that moves the brackets.
 */
#include "ActivityArtwork.h"

#include "Zarn/Shell/ImageResource.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Zarn {

namespace {

// A transparent image for `devicePixelRatio` and a painter on it in glyph
// coordinates (origin at the bottom left, y up), handed to `draw`.
template <typename Draw>
QImage renderGlyph(qreal devicePixelRatio, Draw draw)
{
    // At ratio 1.25 the side is 22.5, rounded to 23 pixels, and the image's own ratio becomes 23 /
    // 18, about 1.278. The lower bound of 1 avoids an empty image.
    const int pixels = std::max(1, qRound(ActivityArtwork::kSide * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The ratio the rounded size really has, so that the glyph fills it.
    image.setDevicePixelRatio(pixels / ActivityArtwork::kSide);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Together the two steps put a glyph point of height y at 18 - y from the top.
    painter.translate(0, ActivityArtwork::kSide);
    painter.scale(1, -1);
    draw(painter);
    return image;
}

}  // namespace

// Rises as a cube over the first 35% of the cycle, holds until 45% and falls as a cube. Frame 4
// gives about 0.11, frames 9 and 10 give 1, frame 12 about 0.75 and frame 23 nearly 0, so the loop
// closes without a jump.
qreal ActivityArtwork::easedProgress(int index)
{
    const qreal t = index / qreal(kFrameCount);
    if (t < 0.35) return std::pow(t / 0.35, 3);
    if (t < 0.45) return 1;
    const qreal u = 1 - (t - 0.45) / 0.55;
    return std::pow(u, 3);
}

void ActivityArtwork::drawProgressFrame(QPainter& painter, int index, const QColor& colour)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 16, 16));

    // Half the side of the bracket square around the centre (9, 9). It shrinks from 4.5 to 2.8, so
    // the corners move from 4.5 and 13.5 to 6.2 and 11.8.
    const qreal h = 4.5 + (2.8 - 4.5) * easedProgress(index);
    const qreal lo = 9 - h;
    const qreal hi = 9 + h;
    constexpr qreal arm = 1.9;
    QPainterPath brackets;
    brackets.moveTo(lo + arm, lo);
    brackets.lineTo(lo, lo);
    brackets.lineTo(lo, lo + arm);
    brackets.moveTo(lo + arm, hi);
    brackets.lineTo(lo, hi);
    brackets.lineTo(lo, hi - arm);
    brackets.moveTo(hi - arm, lo);
    brackets.lineTo(hi, lo);
    brackets.lineTo(hi, lo + arm);
    brackets.moveTo(hi - arm, hi);
    brackets.lineTo(hi, hi);
    brackets.lineTo(hi, hi - arm);

    painter.save();
    // Clear erases whatever the pen covers, so its black never shows.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(brackets);
    painter.restore();
}

void ActivityArtwork::drawFailureGlyph(QPainter& painter, const QColor& colour)
{
    painter.setPen(QPen(colour, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1, 1, 16, 16));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(8.2, 7, 1.6, 6), 0.8, 0.8);
    // With y upwards, this dot lies below the bar.
    painter.drawEllipse(QRectF(8.1, 4, 1.8, 1.8));
}

QImage ActivityArtwork::renderProgressFrame(int index, const QColor& colour, qreal devicePixelRatio)
{
    return renderGlyph(devicePixelRatio, [&](QPainter& painter) { drawProgressFrame(painter, index, colour); });
}

QImage ActivityArtwork::renderFailureGlyph(const QColor& colour, qreal devicePixelRatio)
{
    return renderGlyph(devicePixelRatio, [&](QPainter& painter) { drawFailureGlyph(painter, colour); });
}

QImage ActivityArtwork::renderRestIcon(const QColor& colour, qreal devicePixelRatio)
{
    // Loaded on first use and kept for later calls.
    static const QImage mask = ImageResource::menuBarIcon().image();
    return renderGlyph(devicePixelRatio, [&](QPainter& painter) {
        const QRectF square(0, 0, kSide, kSide);
        // The artwork is stored the right way up; undo the glyph flip for it.
        painter.save();
        painter.translate(0, kSide);
        painter.scale(1, -1);
        painter.drawImage(square, mask);
        painter.restore();
        // SourceIn keeps the fill only where the mask is already opaque, so the mask has to be
        // drawn first.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(square, colour);
    });
}

}  // namespace Zarn
