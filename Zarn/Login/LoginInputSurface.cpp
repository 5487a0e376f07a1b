/*
 * Paints the rounded background of an input and passes clicks on it to the field inside. That
 * field comes from makeSurfaceLineEdit() without frame or fill, so the painted shape shows
 * through. The owner has to call setFocusTarget(), or clicks move no focus.
 */
#include "LoginInputSurface.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace Zarn {

LoginInputSurface::LoginInputSurface(QWidget* parent) : QFrame(parent) {}

QColor LoginInputSurface::surfaceColor() const
{
    return ZarnUI::color(ZarnUI::SystemColor::unemphasizedSelectedContentBackground, palette());
}

void LoginInputSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, surfaceColor());
}

void LoginInputSurface::mousePressEvent(QMouseEvent* event)
{
    // The pointer is a QPointer and reads null once the field is destroyed, so this check covers a
    // field that is gone.
    if (focusTarget_ && focusTarget_->isEnabled()) focusTarget_->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

QLineEdit* makeSurfaceLineEdit(const QString& prompt, qreal size, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setPlaceholderText(prompt);
    field->setFont(ZarnUI::systemFont(size));
    // Starts from the field's own palette, so roles not set here keep their values.
    QPalette colours = field->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::PlaceholderText, ZarnUI::color(ZarnUI::SystemColor::grey, colours));
    field->setPalette(colours);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    return field;
}

}  // namespace Zarn

#include "moc_LoginInputSurface.cpp"
