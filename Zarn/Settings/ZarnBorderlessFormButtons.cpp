#include "ZarnBorderlessFormButtons.h"

#include <QChildEvent>
#include <QPushButton>
#include <QToolButton>

namespace Zarn {

ZarnBorderlessFormButtons* ZarnBorderlessFormButtons::apply(QWidget* form, bool enabled)
{
    return new ZarnBorderlessFormButtons(form, enabled);
}

ZarnBorderlessFormButtons::ZarnBorderlessFormButtons(QWidget* form, bool enabled) : QObject(form), enabled_(enabled)
{
    // Disabled, the form is left as it is.
    if (enabled_) adopt(form);
}

void ZarnBorderlessFormButtons::adopt(QWidget* widget)
{
    if (auto* push = qobject_cast<QPushButton*>(widget)) push->setFlat(true);
    if (auto* tool = qobject_cast<QToolButton*>(widget)) tool->setAutoRaise(true);
    widget->removeEventFilter(this);
    widget->installEventFilter(this);
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) adopt(static_cast<QWidget*>(child));
    }
}

bool ZarnBorderlessFormButtons::eventFilter(QObject* watched, QEvent* event)
{
    // A new child is polished once it is fully made, before it is first
    // shown; at its "added" event it is not yet of its final class, unless it
    // was made elsewhere and moved in.
    if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType() && (event->type() == QEvent::ChildPolished ||
                                      static_cast<QWidget*>(child)->testAttribute(Qt::WA_WState_Polished)))
            adopt(static_cast<QWidget*>(child));
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace Zarn

#include "moc_ZarnBorderlessFormButtons.cpp"
