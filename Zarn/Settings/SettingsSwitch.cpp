/*
 * Paints a two-state switch over a checkable QAbstractButton, which supplies the toggling, the key
 * handling and the focus. Each paint derives everything from the button's current flags and
 * palette.
 */
#include "SettingsSwitch.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QPainter>

namespace Zarn {

namespace {
constexpr qreal kKnobInset = 2;
// The off track at the text colour's 0.45 keeps a 3:1 contrast with a dark window.
constexpr qreal kOffTrackOpacity = 0.45;
}  // namespace

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QColor SettingsSwitch::trackColor() const
{
    return isChecked() ? ZarnUI::color(ZarnUI::SystemColor::accent, palette())
                       : ZarnUI::withOpacity(ZarnUI::color(ZarnUI::SystemColor::primary, palette()), kOffTrackOpacity);
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.5);
    // For the fixed 38 by 22 size this gives a track of 37 by 21 starting at 0.5, with a radius of
    // 10.5, so the ends are half circles.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor());
    painter.drawRoundedRect(track, radius, radius);

    // The knob is 21 - 2 * 2 = 17 wide. Its left edge is at 0.5 + 2 = 2.5 when off and at 37.5 - 2
    // - 17 = 18.5 when on.
    const qreal knobSide = track.height() - 2 * kKnobInset;
    const qreal knobX = isChecked() ? track.right() - kKnobInset - knobSide : track.left() + kKnobInset;
    const QRectF knob(knobX, track.top() + kKnobInset, knobSide, knobSide);
    painter.setBrush(isDown() ? QColor(0xE0, 0xE0, 0xE0) : QColor(Qt::white));
    painter.drawEllipse(knob);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ZarnUI::color(ZarnUI::SystemColor::primary, palette()), 1.5));
        // The radius shrinks by the same 1 as the rectangle, which keeps the focus ring parallel
        // to the track's edge.
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

}  // namespace Zarn

#include "moc_SettingsSwitch.cpp"
