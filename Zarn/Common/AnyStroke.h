#pragma once

#include <QBrush>
#include <QList>
#include <QPen>

#include <optional>

namespace Zarn {

// How a line is drawn, apart from what it is painted with.
struct StrokeStyle {
    qreal lineWidth = 1;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::MiterJoin;
    qreal miterLimit = 10;
    QList<qreal> dash;  // lengths in pixels; empty: solid
    qreal dashPhase = 0;

    bool operator==(const StrokeStyle&) const = default;
};

// How to outline something, as one value a view can take: what to paint the
// stroke with (absent: the caller decides) and the stroke style.
struct AnyStroke {
    std::optional<QBrush> content;
    StrokeStyle style;

    // The pen, painting with `content` or else with `fallback`.
    QPen pen(const QBrush& fallback) const;
};

}  // namespace Zarn
