/*
 * Raises the application's main windows and reports the state of its top-level ones. activate()
 * acts only on windows that pass all three tests, while windows() lists every top-level window
 * with the three results and leaves the judgement to its caller.
 */
#include "WindowListActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace Zarn {

namespace {

// Popups, tool windows, tooltips, splash screens and the like never become
// the main window.
bool canBecomeMain(const QWindow& window)
{
    const Qt::WindowType type = window.type();
    // Compared as whole values: the popup and tool types contain the Qt::Window bit too, so a bit
    // test would accept them.
    return type == Qt::Window || type == Qt::Dialog;
}

bool titled(const QWindow& window) { return !window.flags().testFlag(Qt::FramelessWindowHint); }

bool isMainWindowCandidate(const QWindow& window) { return canBecomeMain(window) && titled(window) && window.isVisible(); }

}  // namespace

void WindowListActivation::activate()
{
    QWindow* focus = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!isMainWindowCandidate(*window)) continue;
        window->raise();
        if (!focus) focus = window;
    }
    if (focus) focus->requestActivate();
}

QList<ApplicationWindow> WindowListActivation::windows() const
{
    QList<ApplicationWindow> windows;
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        windows.append({canBecomeMain(*window), titled(*window), window->isVisible()});
    return windows;
}

}  // namespace Zarn
