/*
 * Draws a round button and confines presses to its circle. The constructor fixes the size to the
 * content's side, so painting and hit testing work from the same square. QAbstractButton tracks
 * the press, asks hitButton() whether a point counts, and its clicked signal runs the stored
 * action.
 */
#include "NavigationButton.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"

#include <QPainter>

namespace Zarn {

void NavigationButtonContent::paint(QPainter& painter, const QRectF& frame) const
{
    const QRectF symbol(frame.center() - QPointF(kSymbolSize / 2.0, kSymbolSize / 2.0), QSizeF(kSymbolSize, kSymbolSize));
    ZarnUI::SystemSymbol::draw(painter, symbol_, symbol, Qt::white);
}

NavigationButton::NavigationButton(QString symbol, QBrush background, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(symbol), std::move(background)), action_(std::move(action))
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(content_.symbol());
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) action_();
    });
}

bool NavigationButton::hitButton(const QPoint& pos) const
{
    // The square's corners count as outside: at 34 pixels the centre is (17, 17) and the radius
    // 17, so (2, 2) gives 225 + 225 = 450, above 289, and misses.
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    const qreal radius = width() / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void NavigationButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor circle = palette().color(QPalette::Button);
    if (isDown()) circle = circle.lighter(130);
    else if (underMouse()) circle = circle.lighter(115);
    painter.setPen(QPen(ZarnUI::color(ZarnUI::SystemColor::separator, palette()), 1));
    painter.setBrush(circle);
    // Half a pixel in, so that the 1-pixel outline, centred on its path, stays inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    content_.paint(painter, QRectF(rect()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

}  // namespace Zarn

#include "moc_NavigationButton.cpp"
