#include "AnyStroke.h"

namespace Zarn {

QPen AnyStroke::pen(const QBrush& fallback) const
{
    QPen pen(content.value_or(fallback), style.lineWidth, Qt::SolidLine, style.lineCap, style.lineJoin);
    pen.setMiterLimit(style.miterLimit);
    if (!style.dash.isEmpty() && style.lineWidth > 0) {
        // Qt counts dashes in line widths.
        QList<qreal> pattern;
        for (qreal length : style.dash) pattern << length / style.lineWidth;
        if (pattern.size() % 2) pattern += pattern;  // an odd pattern repeats, as in Core Graphics
        pen.setDashPattern(pattern);
        pen.setDashOffset(style.dashPhase / style.lineWidth);
    }
    return pen;
}

}  // namespace Zarn
