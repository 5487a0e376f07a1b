/*
 * Paints a pull-down blind and turns left-button input into a click or a drag. Painting goes back
 * to front: lip shadow, lip, blind, then the recoloured logo. The mouse handlers share the pressed
 * and dragging flags and the press position: a press arms them, a long enough move starts the
 * drag, and the release picks the signal. The widget does not move itself but reports the travel
 * to its listeners.
 */
#include "WindowShade.h"

#include "ColorHex.h"
#include "ZarnTextLogo.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Zarn {

namespace {

constexpr qreal kLipRaise = 21;
constexpr qreal kLipShadowDrop = 2;

// The logo in one colour, its shape kept.
QImage templateLogo(QSize size, const QColor& color, qreal devicePixelRatio)
{
    QImage logo = ZarnTextLogo::render(size, devicePixelRatio);
    QPainter painter(&logo);
    // SourceIn takes the colour from the fill and the alpha from the logo, so the gradient goes
    // and the smooth edges stay.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(logo.rect(), color);
    return logo;
}

}  // namespace

WindowShade::WindowShade(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowShade"));
    resize(kSize);
    setCursor(Qt::OpenHandCursor);
}

void WindowShade::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The lip first: the blind lies over its upper half.
    const QRectF lip(0, kBlindSize.height() - kLipRaise, kLipSize.width(), kLipSize.height());
    QPainterPath lipShadow;
    lipShadow.addEllipse(lip.translated(0, kLipShadowDrop));
    painter.fillPath(lipShadow, hexNSColor(QStringLiteral("AAAAAA")));
    QPainterPath lipShape;
    lipShape.addEllipse(lip);
    painter.fillPath(lipShape, hexNSColor(QStringLiteral("7B7B7B")));
    painter.strokePath(lipShape, QPen(hexNSColor(QStringLiteral("686868")), 1));

    // The blind's gradient starts three heights above it.
    const QRectF blind(QPointF(0, 0), kBlindSize);
    // The blind's top edge lies 516 of 688 down the gradient, at 0.75, so the grey there is
    // already about 5F and runs to 7B at the bottom.
    QLinearGradient shading(blind.width() * 0.5, -3 * blind.height(), blind.width() * 0.5, blind.height());
    shading.setColorAt(0, hexNSColor(QStringLiteral("0B0B0B")));
    shading.setColorAt(1, hexNSColor(QStringLiteral("7B7B7B")));
    painter.fillRect(blind, shading);

    // Aspect-filled into 74 × 24, overflowing unclipped: the logo's own size.
    const QSize logoSize = ZarnTextLogo::kSize;
    // For the 91 × 24 logo this is max(0.81, 1) = 1, so it is drawn 91 wide from x 30.5, centred
    // on the whole widget and not on the blind.
    const qreal scale = std::max(74.0 / logoSize.width(), 24.0 / logoSize.height());
    const QSizeF drawn(logoSize.width() * scale, logoSize.height() * scale);
    const QRectF logoArea(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    painter.drawImage(logoArea, templateLogo(drawn.toSize(), hexNSColor(QStringLiteral("1B1B1B")), devicePixelRatioF()));
}

void WindowShade::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    dragging_ = false;
    // Global coordinates keep the travel right even when a listener moves this widget under the
    // pointer.
    pressPosition_ = event->globalPosition();
    event->accept();
}

void WindowShade::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_) return QWidget::mouseMoveEvent(event);
    const QPointF travel = event->globalPosition() - pressPosition_;
    // Both axes count towards the threshold: a move of (8, 6) is exactly 10, starts the drag and
    // reports 6. Once dragging, a return to within 10 points is still reported.
    if (!dragging_ && std::hypot(travel.x(), travel.y()) < kDragThreshold) return;
    if (!dragging_) setCursor(Qt::ClosedHandCursor);
    dragging_ = true;
    emit dragChanged(travel.y());
}

void WindowShade::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
        emit dragEnded();
    } else {
        emit clicked();
    }
}

}  // namespace Zarn

#include "moc_WindowShade.cpp"
