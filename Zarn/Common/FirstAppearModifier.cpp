/*
 * Watches a widget's show events through an event filter and runs an action at the first one.
 */
#include "FirstAppearModifier.h"

#include <QEvent>
#include <QWidget>

namespace Zarn {

namespace {

class FirstAppearModifier : public QObject {
public:
    FirstAppearModifier(QWidget* view, std::function<void()> action) : QObject(view), action_(std::move(action))
    {
        // The filter sees only later events, so a view that is already visible needs the check
        // below.
        view->installEventFilter(this);
        // A view that is already on screen has appeared.
        if (view->isVisible()) appear();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) appear();
        // The event is passed on, so the view still handles its own showing.
        return QObject::eventFilter(watched, event);
    }

private:
    void appear()
    {
        if (hasAppeared_) return;
        hasAppeared_ = true;
        if (action_) action_();
    }

    bool hasAppeared_ = false;
    std::function<void()> action_;
};

}  // namespace

void onFirstAppear(QWidget* view, std::function<void()> action)
{
    // The view is the parent and deletes this object with itself.
    new FirstAppearModifier(view, std::move(action));
}

}  // namespace Zarn
