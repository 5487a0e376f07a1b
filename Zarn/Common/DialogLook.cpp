#include "DialogLook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QPointer>

namespace Zarn {

namespace {

// An inherited palette says it sets nothing: mark every role as set, or the
// window would fall back to the application's (for a combo box's list, to
// the menus').
void takeLookOf(QWidget* opener, QWidget* window)
{
    QPalette look = opener->palette();
    look.setResolveMask(~QPalette::ResolveMask(0));
    window->setPalette(look);
}

class OpenerLookFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        QWidget* opener = window->isWindow() ? window->parentWidget() : nullptr;
        if (!opener || !opener->window()->testAttribute(Qt::WA_SetPalette)) return false;
        takeLookOf(opener, window);
        // A combo box's menu-like list resolves its rows against the menus'
        // palette, over any role its view does not set itself.
        for (QAbstractItemView* list : window->findChildren<QAbstractItemView*>()) takeLookOf(opener, list);
        return false;
    }
};

}  // namespace

void matchParentLook(QDialog* dialog)
{
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) files->setOption(QFileDialog::DontUseNativeDialog);
    if (QWidget* parent = dialog->parentWidget()) takeLookOf(parent, dialog);
}

void followOpenerLooks()
{
    static QPointer<OpenerLookFollower> follower;
    if (follower || !qApp) return;
    follower = new OpenerLookFollower(qApp);
    qApp->installEventFilter(follower);
}

}  // namespace Zarn
