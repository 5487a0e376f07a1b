/*
 * Draws a set of named symbols as vector shapes and offers them as icons, pixmaps or direct
 * painting. table() is the single list: an entry joins a name, a theme icon name that may be
 * empty, and a function that draws with a Pen on the 24-unit grid. draw() fits that grid to a
 * rectangle and runs the function; DrawnEngine ends there, and so does pixmap() when the theme has
 * no icon to use. icon() and pixmap() prefer the theme's icon, while draw() and drawnIcon() do not
 * look at the theme.
 */
#include "SystemSymbol.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>

#include <cmath>
#include <functional>
#include <numbers>

namespace ZarnUI {

namespace {

// Drawings sit on a 24-unit grid with 2-unit round strokes, like the
// desktop's symbolic icons.
class Pen {
public:
    // The painter is kept by reference and must outlive the pen. It is expected to be scaled to
    // the grid already, as draw() does, since all sizes in this class are grid units.
    Pen(QPainter& painter, const QColor& color) : painter_(painter), color_(color) {}

    void line(qreal x1, qreal y1, qreal x2, qreal y2) { stroke(linePath({{x1, y1}, {x2, y2}})); }
    void polyline(std::initializer_list<QPointF> points) { stroke(linePath(points)); }
    void polygon(std::initializer_list<QPointF> points) { stroke(closedPath(points)); }
    void fillPolygon(std::initializer_list<QPointF> points) { fill(closedPath(points)); }
    void circle(qreal cx, qreal cy, qreal r) { stroke(circlePath(cx, cy, r)); }
    void dot(qreal cx, qreal cy, qreal r) { fill(circlePath(cx, cy, r)); }
    void roundedRect(qreal x, qreal y, qreal w, qreal h, qreal r)
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(x, y, w, h), r, r);
        stroke(path);
    }
    // Angles in degrees, counter-clockwise from three o'clock, as QPainterPath has them.
    void arc(qreal cx, qreal cy, qreal r, qreal start, qreal span) { stroke(arcPath(cx, cy, r, start, span)); }
    // An arc that ends in an arrow head pointing along its direction.
    void arrowArc(qreal cx, qreal cy, qreal r, qreal start, qreal span)
    {
        arc(cx, cy, r, start, span);
        const qreal end = (start + span) * std::numbers::pi / 180;
        // The sine is subtracted because the angles run counter-clockwise while y grows downwards.
        // With centre (12, 12), radius 7.5, start 160 and span -130 the arc ends at 30 degrees and
        // the tip is near (18.5, 8.25).
        const QPointF tip(cx + r * std::cos(end), cy - r * std::sin(end));
        // The tangent at the end, in the direction of travel (screen y grows downwards).
        const qreal sign = span >= 0 ? 1 : -1;
        // For that same arc sign is -1 and along is about (0.5, 0.87), right and down, which is
        // clockwise travel on the upper right.
        const QPointF along(-std::sin(end) * sign, -std::cos(end) * sign);
        const QPointF across(-along.y(), along.x());
        const qreal size = 3.2;
        // The head begins 0.6 behind the end of the arc and reaches 3.2 past it, so it covers the
        // stroke's round cap and leaves no gap.
        fillPolygon({tip + along * size, tip - along * 0.6 + across * size, tip - along * 0.6 - across * size});
    }
    // `shape` filled, with `cut` (stroked) taken out of it.
    void fillWithout(const QPainterPath& shape, const QPainterPath& cut) { fill(shape.subtracted(outline(cut))); }

    static QPainterPath linePath(std::initializer_list<QPointF> points)
    {
        QPainterPath path;
        bool first = true;
        for (const QPointF& point : points) {
            // The first point has to be a move: a line added to an empty path would start at (0,
            // 0).
            if (first) path.moveTo(point); else path.lineTo(point);
            first = false;
        }
        return path;
    }
    static QPainterPath closedPath(std::initializer_list<QPointF> points)
    {
        QPainterPath path = linePath(points);
        // Adds the edge from the last point back to the first, so the point lists do not repeat
        // their first point.
        path.closeSubpath();
        return path;
    }
    static QPainterPath circlePath(qreal cx, qreal cy, qreal r)
    {
        QPainterPath path;
        path.addEllipse(QPointF(cx, cy), r, r);
        return path;
    }
    static QPainterPath arcPath(qreal cx, qreal cy, qreal r, qreal start, qreal span)
    {
        QPainterPath path;
        // Without this move arcTo would join (0, 0), the current point of a new path, to the start
        // of the arc with a line.
        path.arcMoveTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), start);
        path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), start, span);
        return path;
    }

    // Strokes are filled outlines, not QPen strokes, so lines and solid shapes share one fill and
    // the same outline can be cut out of a shape in fillWithout.
    void stroke(const QPainterPath& path) { fill(outline(path)); }
    void fill(const QPainterPath& path) { painter_.fillPath(path, color_); }

private:
    // The outline reaches 1 unit to each side of the path, so stroked points should stay between 1
    // and 23 to remain inside the grid.
    static QPainterPath outline(const QPainterPath& path)
    {
        QPainterPathStroker stroker;
        stroker.setWidth(2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // Merges the overlapping pieces of the outline into one area, so a path that crosses
        // itself is not blended twice with a translucent colour.
        return stroker.createStroke(path).simplified();
    }

    QPainter& painter_;
    QColor color_;
};

using Drawing = std::function<void(Pen&)>;

// One row of the table. Both texts are bare pointers and have to be string literals, or something
// else that lives as long as the table.
struct Symbol {
    const char* name;
    const char* themeName;  // empty: the theme has no fitting icon
    Drawing draw;
};

void chevronRight(Pen& pen) { pen.polyline({{9, 5}, {16, 12}, {9, 19}}); }
void envelopeFlap(Pen& pen) { pen.polyline({{3, 6.5}, {12, 13}, {21, 6.5}}); }
void bookmarkShape(Pen& pen, bool filled)
{
    // Both variants share these points, which span 12 by 18 units. The stroked one adds 1 unit all
    // round and covers 14 by 20, so it is slightly larger than the filled one.
    const auto points = {QPointF(6, 3), QPointF(18, 3), QPointF(18, 21), QPointF(12, 16), QPointF(6, 21)};
    filled ? pen.fillPolygon(points) : pen.polygon(points);
}
// Two lobes meeting in a point.
QPainterPath heartPath()
{
    QPainterPath heart;
    // Runs from the lower point up the left half to the notch at (12, 6) and back down the right.
    // The halves mirror each other about x = 12, so 5 on the left matches 19 on the right; a
    // change to one side needs its mirror on the other.
    heart.moveTo(12, 21);
    heart.cubicTo(5, 15.5, 2, 12, 2, 8.2);
    heart.cubicTo(2, 5.2, 4.3, 3, 7.1, 3);
    heart.cubicTo(9.1, 3, 11, 4.2, 12, 6);
    heart.cubicTo(13, 4.2, 14.9, 3, 16.9, 3);
    heart.cubicTo(19.7, 3, 22, 5.2, 22, 8.2);
    heart.cubicTo(22, 12, 19, 15.5, 12, 21);
    return heart;
}
void wand(Pen& pen) { pen.line(4, 20, 14, 10); }
void sparkle(Pen& pen, qreal cx, qreal cy, qreal r)
{
    // The inner corners lie at 0.3 of the radius on the diagonals. A straight edge between two
    // tips would pass them at 0.5, so a smaller factor makes the rays thinner. For a radius of 3.5
    // the offset is 1.05.
    const qreal w = r * 0.3;
    pen.fillPolygon({{cx, cy - r}, {cx + w, cy - w}, {cx + r, cy}, {cx + w, cy + w}, {cx, cy + r}, {cx - w, cy + w}, {cx - r, cy}, {cx - w, cy - w}});
}

// Built on first use and not changed afterwards, so pointers into it stay valid until the program
// shuts down. Names must be unique, because find() stops at the first match.
const std::vector<Symbol>& table()
{
    static const std::vector<Symbol> symbols = {
        {"arrow.backward", "",
         [](Pen& p) {
             p.line(4.5, 12, 19.5, 12);
             p.polyline({{11, 5.5}, {4.5, 12}, {11, 18.5}});
         }},
        {"arrow.triangle.2.circlepath", "view-refresh-symbolic",
         [](Pen& p) {
             // The arcs are half a turn apart: one runs clockwise from 160 to 30 degrees, the
             // other from 340 to 210. That leaves a gap of 50 degrees in front of each arrow head.
             p.arrowArc(12, 12, 7.5, 160, -130);
             p.arrowArc(12, 12, 7.5, 340, -130);
         }},
        {"bookmark", "", [](Pen& p) { bookmarkShape(p, false); }},
        {"bookmark.fill", "", [](Pen& p) { bookmarkShape(p, true); }},
        {"checkmark", "object-select-symbolic", [](Pen& p) { p.polyline({{5, 12.5}, {10, 17.5}, {19, 6.5}}); }},
        {"checkmark.circle.fill", "emblem-ok-symbolic",
         [](Pen& p) { p.fillWithout(Pen::circlePath(12, 12, 10), Pen::linePath({{7.5, 12.5}, {10.5, 15.5}, {16.5, 8.5}})); }},
        {"chevron.backward", "go-previous-symbolic", [](Pen& p) { p.polyline({{15, 5}, {8, 12}, {15, 19}}); }},
        {"chevron.backward.circle.fill", "go-previous-symbolic",
         [](Pen& p) { p.fillWithout(Pen::circlePath(12, 12, 10), Pen::linePath({{13.5, 7}, {8.5, 12}, {13.5, 17}})); }},
        {"chevron.down", "go-down-symbolic", [](Pen& p) { p.polyline({{5, 9}, {12, 16}, {19, 9}}); }},
        {"chevron.forward", "go-next-symbolic", chevronRight},
        {"chevron.right", "go-next-symbolic", chevronRight},
        {"clock.arrow.circlepath", "document-open-recent-symbolic",
         [](Pen& p) {
             // Runs clockwise from 200 degrees over the top to -100, which is the same as 260. The
             // open 60 degrees lie at the lower left, and the head points into them.
             p.arrowArc(13, 12, 8, 200, -300);
             p.polyline({{13, 7.5}, {13, 12}, {16, 14}});
         }},
        {"desktopcomputer", "computer-symbolic",
         [](Pen& p) {
             p.roundedRect(2, 3, 20, 13, 2);
             p.line(12, 16, 12, 20);
             p.line(8, 20.5, 16, 20.5);
         }},
        {"dice", "",
         [](Pen& p) {
             p.roundedRect(3.5, 3.5, 17, 17, 3.5);
             for (const QPointF& d : {QPointF(8.5, 8.5), QPointF(15.5, 8.5), QPointF(12, 12), QPointF(8.5, 15.5), QPointF(15.5, 15.5)})
                 p.dot(d.x(), d.y(), 1.6);
         }},
        {"doc.zipper", "package-x-generic-symbolic",
         [](Pen& p) {
             p.polygon({{5, 2}, {14, 2}, {19, 7}, {19, 22}, {5, 22}});
             p.polyline({{14, 2}, {14, 7}, {19, 7}});
             p.line(9, 5, 11, 5);
             p.line(9, 9, 11, 9);
             p.line(9, 13, 11, 13);
             p.roundedRect(8.5, 16, 3, 3, 0.5);
         }},
        {"ellipsis", "view-more-horizontal-symbolic",
         [](Pen& p) {
             for (qreal x : {5.0, 12.0, 19.0}) p.dot(x, 12, 1.9);
         }},
        {"envelope", "mail-unread-symbolic",
         [](Pen& p) {
             p.roundedRect(2, 5, 20, 14, 2);
             envelopeFlap(p);
         }},
        {"envelope.fill", "",
         [](Pen& p) {
             // The body equals the outer bounds of the stroked envelope, its rectangle plus 1 unit
             // on each side. The cut repeats the points of envelopeFlap because fillWithout needs
             // a path, so change both together.
             QPainterPath body;
             body.addRoundedRect(QRectF(1, 4, 22, 16), 2.5, 2.5);
             p.fillWithout(body, Pen::linePath({{3, 6.5}, {12, 13}, {21, 6.5}}));
         }},
        {"exclamationmark.triangle", "dialog-warning-symbolic",
         [](Pen& p) {
             p.polygon({{12, 3}, {22, 20.5}, {2, 20.5}});
             p.line(12, 9, 12, 14);
             p.dot(12, 17.3, 1.3);
         }},
        {"folder", "folder-symbolic", [](Pen& p) { p.polygon({{2, 5}, {9, 5}, {11, 7.5}, {22, 7.5}, {22, 19}, {2, 19}}); }},
        {"gearshape", "emblem-system-symbolic",
         [](Pen& p) {
             p.circle(12, 12, 6.5);
             p.circle(12, 12, 2.5);
             // Eight teeth, 45 degrees apart. They start at 7.5, the outer edge of the ring (6.5
             // plus half a stroke), so their round caps merge with it.
             for (int i = 0; i < 8; ++i) {
                 const qreal a = i * std::numbers::pi / 4;
                 p.line(12 + 7.5 * std::cos(a), 12 + 7.5 * std::sin(a), 12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
             }
         }},
        {"globe", "preferences-desktop-locale-symbolic",
         [](Pen& p) {
             p.circle(12, 12, 9);
             QPainterPath meridian;
             meridian.addEllipse(QPointF(12, 12), 4, 9);
             p.stroke(meridian);
             p.line(3, 12, 21, 12);
         }},
        {"info.circle", "dialog-information-symbolic",
         [](Pen& p) {
             p.circle(12, 12, 9.5);
             p.line(12, 11, 12, 17);
             p.dot(12, 7.5, 1.3);
         }},
        {"heart", "", [](Pen& p) { p.stroke(heartPath()); }},
        {"heart.fill", "", [](Pen& p) { p.fill(heartPath()); }},
        {"iphone", "phone-symbolic",
         [](Pen& p) {
             p.roundedRect(7, 2, 10, 20, 2.5);
             p.line(11, 18.5, 13, 18.5);
         }},
        {"magnifyingglass", "edit-find-symbolic",
         [](Pen& p) {
             p.circle(10, 10, 6.5);
             p.line(15, 15, 20.5, 20.5);
         }},
        {"paintpalette", "preferences-desktop-appearance-symbolic",
         [](Pen& p) {
             p.circle(12, 12, 9.5);
             p.circle(15, 16, 2);
             for (const QPointF& d : {QPointF(7.5, 9.5), QPointF(11, 6.5), QPointF(15.5, 7.5), QPointF(7, 14)}) p.dot(d.x(), d.y(), 1.5);
         }},
        {"pencil.and.scribble", "document-edit-symbolic",
         [](Pen& p) {
             p.polygon({{15, 3.5}, {19.5, 8}, {9, 18.5}, {4, 19.5}, {5, 14.5}});
             QPainterPath scribble;
             scribble.moveTo(12, 21.5);
             scribble.cubicTo(15, 19, 17, 23, 21, 20.5);
             p.stroke(scribble);
         }},
        {"person.circle", "avatar-default-symbolic",
         [](Pen& p) {
             p.circle(12, 12, 10);
             p.circle(12, 9.5, 3.2);
             QPainterPath shoulders;
             shoulders.moveTo(6, 18.5);
             shoulders.cubicTo(7.5, 14, 16.5, 14, 18, 18.5);
             p.stroke(shoulders);
         }},
        {"power", "system-shutdown-symbolic",
         [](Pen& p) {
             // Runs counter-clockwise from 120 degrees to 420, that is 60, which leaves 60 degrees
             // open at the top for the upright line.
             p.arc(12, 13, 8, 120, 300);
             p.line(12, 2.5, 12, 11.5);
         }},
        {"questionmark.circle", "help-browser-symbolic",
         [](Pen& p) {
             p.circle(12, 12, 9.5);
             QPainterPath hook;
             hook.moveTo(9, 9.5);
             hook.cubicTo(9, 6, 15, 6, 15, 9.5);
             hook.cubicTo(15, 12, 12, 12, 12, 14);
             p.stroke(hook);
             p.dot(12, 17.3, 1.3);
         }},
        {"rectangle.portrait.and.arrow.forward", "system-log-out-symbolic",
         [](Pen& p) {
             p.polyline({{13, 4}, {5, 4}, {5, 20}, {13, 20}});
             p.line(10, 12, 21, 12);
             p.polyline({{17, 8}, {21, 12}, {17, 16}});
         }},
        {"shortcuts", "",
         [](Pen& p) {
             p.polygon({{12, 2.5}, {21.5, 12}, {12, 21.5}, {2.5, 12}});
             p.fillPolygon({{12, 7.5}, {16.5, 12}, {12, 16.5}, {7.5, 12}});
         }},
        {"square.and.arrow.down", "document-save-symbolic",
         [](Pen& p) {
             p.polyline({{8, 10}, {5, 10}, {5, 21}, {19, 21}, {19, 10}, {16, 10}});
             p.line(12, 3, 12, 15);
             p.polyline({{8, 11}, {12, 15}, {16, 11}});
         }},
        {"wand.and.rays", "",
         [](Pen& p) {
             // The five rays stand round (17, 7), the point the wand's line would reach if carried
             // on by 3 units. None lies to the lower left, where the wand comes from.
             wand(p);
             p.line(17, 2, 17, 4);
             p.line(22, 7, 20, 7);
             p.line(20.5, 3.5, 19.5, 4.5);
             p.line(13.5, 3.5, 14.5, 4.5);
             p.line(20.5, 10.5, 19.5, 9.5);
         }},
        {"wand.and.sparkles", "",
         [](Pen& p) {
             wand(p);
             sparkle(p, 18, 5.5, 3.5);
             sparkle(p, 20.5, 13, 2.2);
             sparkle(p, 10, 4, 1.8);
         }},
        {"wifi.exclamationmark", "network-wireless-no-route-symbolic",
         [](Pen& p) {
             // Quarter circles from 45 to 135 degrees, centred on straight up. The widest ends
             // near x = 18.8, or 19.8 with its cap, just short of the exclamation mark's left edge
             // at 20, so a larger radius would touch it.
             for (qreal r : {4.5, 8.5, 12.5}) p.arc(10, 19, r, 45, 90);
             p.dot(10, 19, 1.5);
             p.line(21, 9, 21, 15);
             p.dot(21, 18.5, 1.3);
         }},
        {"xmark", "window-close-symbolic",
         [](Pen& p) {
             p.line(6, 6, 18, 18);
             p.line(18, 6, 6, 18);
         }},
    };
    return symbols;
}

// Exact, case-sensitive search from the start of the table. The pointer belongs to the table; null
// means an unknown name, which callers turn into their own empty result.
const Symbol* find(const QString& name)
{
    for (const Symbol& symbol : table())
        if (name == QLatin1String(symbol.name)) return &symbol;
    return nullptr;
}

// A drawn symbol that follows the application palette's text colour.
class DrawnEngine : public QIconEngine {
public:
    explicit DrawnEngine(QString name) : name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Read at each paint, not stored, so a later change of the application palette is picked
        // up. The palette of the widget being painted plays no part.
        const QPalette palette = QGuiApplication::palette();
        const QColor color = mode == QIcon::Disabled ? palette.color(QPalette::Disabled, QPalette::WindowText)
                             : mode == QIcon::Selected ? palette.color(QPalette::HighlightedText)
                                                       : palette.color(QPalette::WindowText);
        SystemSymbol::draw(*painter, name_, QRectF(rect), color);
    }
    // QIcon asks for a copy when a shared icon is about to be modified. The name is the engine's
    // whole state.
    QIconEngine* clone() const override { return new DrawnEngine(name_); }
    QString key() const override { return QStringLiteral("ZarnUI::SystemSymbol"); }
    QString iconName() override { return name_; }
    // Nominal sizes for callers that ask; paint fits the drawing to whatever rectangle it is
    // given.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {24, 24}, {32, 32}, {48, 48}}; }

private:
    QString name_;
};

}  // namespace

QStringList SystemSymbol::names()
{
    QStringList list;
    for (const Symbol& symbol : table()) list << QLatin1String(symbol.name);
    return list;
}

bool SystemSymbol::isKnown(const QString& name) { return find(name) != nullptr; }

// Tells two cases apart: no value for an unknown name, and an empty text for a known symbol
// without a theme icon, such as "dice".
std::optional<QString> SystemSymbol::themeName(const QString& name)
{
    const Symbol* symbol = find(name);
    if (!symbol) return std::nullopt;
    return QLatin1String(symbol->themeName);
}

QIcon SystemSymbol::drawnIcon(const QString& name)
{
    if (!isKnown(name)) return {};
    // The QIcon takes ownership of the engine. The check above makes an unknown name a null icon
    // instead of one that paints nothing.
    return QIcon(new DrawnEngine(name));
}

QIcon SystemSymbol::icon(const QString& name)
{
    const Symbol* symbol = find(name);
    if (!symbol) return {};
    const QString theme = QLatin1String(symbol->themeName);
    // The theme is asked first because fromTheme gives a null icon for a name it lacks, and the
    // drawing would then not be reached.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) return QIcon::fromTheme(theme);
    return drawnIcon(name);
}

QPixmap SystemSymbol::pixmap(const QString& name, int side, const QColor& color, qreal devicePixelRatio)
{
    const Symbol* symbol = find(name);
    if (!symbol || side <= 0) return {};
    // The side is in logical pixels: 16 at a ratio of 1.5 makes 24 real ones. At least one is
    // kept, since a pixmap without pixels cannot be painted on.
    const int pixels = qMax(1, qRound(side * devicePixelRatio));
    QPixmap result(pixels, pixels);
    // A new pixmap has undefined contents, and the tinting below relies on zero alpha wherever the
    // shape is absent.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString theme = QLatin1String(symbol->themeName);
    // QIcon may return a smaller picture than requested, so the theme's icon is stretched to the
    // full square before it is tinted.
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) {
        // Symbolic theme icons are one colour: keep their shape, paint ours.
        painter.drawPixmap(0, 0, QIcon::fromTheme(theme).pixmap(QSize(pixels, pixels)).scaled(pixels, pixels));
        // SourceIn keeps the alpha already in the pixmap and takes the colour from the fill, so
        // the shape has to be drawn before this.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color);
    } else {
        draw(painter, name, QRectF(0, 0, pixels, pixels), color);
    }
    painter.end();
    // Set after painting, because the drawing above is measured in real pixels; with the ratio
    // already set the painter would enlarge it. The 24 pixels of the example then count as 16
    // logical ones.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

bool SystemSymbol::draw(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color)
{
    const Symbol* symbol = find(name);
    if (!symbol) return false;
    // Keeps the caller's transform and render hints intact. The early return stands before it, so
    // save and restore stay paired.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(rect.width(), rect.height());
    // Centres the largest square that fits. A 40 by 20 rectangle at the origin gives side 20, an
    // offset of (10, 0) and a scale of 20/24, so grid point (12, 12) lands on (20, 10). The
    // translation has to precede the scaling, or the offset would be scaled as well.
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 24, side / 24);
    Pen pen(painter, color);
    symbol->draw(pen);
    painter.restore();
    return true;
}

}  // namespace ZarnUI
