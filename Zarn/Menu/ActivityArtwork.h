#pragma once

#include <QColor>
#include <QImage>

class QPainter;

namespace Zarn {

// The glyphs of the menu-bar indicator. Each is drawn in an 18 × 18 point
// square whose origin is at the bottom left, y growing upwards, in one colour:
// the parts it marks are opaque, the rest transparent.
class ActivityArtwork {
public:
    ActivityArtwork() = delete;

    static constexpr qreal kSide = 18;
    static constexpr int kFrameCount = 24;

    // The eased progress of progress frame `index` (0 to 23): 0 at the start,
    // 1 while the brackets hold closest to the centre.
    static qreal easedProgress(int index);

    // A solid disc with four corner brackets cut out of it, drawn on a
    // painter already in glyph coordinates.
    static void drawProgressFrame(QPainter& painter, int index, const QColor& colour);
    // A ring holding an exclamation mark.
    static void drawFailureGlyph(QPainter& painter, const QColor& colour);

    // A glyph rendered for one device pixel ratio: round(18 × ratio) pixels
    // square, its own ratio set so that it measures 18 × 18 points.
    static QImage renderProgressFrame(int index, const QColor& colour, qreal devicePixelRatio);
    static QImage renderFailureGlyph(const QColor& colour, qreal devicePixelRatio);
    // The resting icon: the artwork "MenuBarIcon" among the program's
    // resources, used as a mask and filled with `colour`.
    static QImage renderRestIcon(const QColor& colour, qreal devicePixelRatio);
};

}  // namespace Zarn
