#pragma once

#include "NavigationDestination.h"
#include "ScreenContext.h"

#include <QDialog>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <optional>

namespace Zarn {

class NavigationState;

// A stack of pages driven by a NavigationState: the root, then one page per
// pushed route, the top one shown; the presented route in a window-modal
// sheet. Pages are built when their route is pushed and kept while it stays
// on the path. Every pushed page has a back button in its title row; Alt+Left
// and the mouse's back button over the stack go back too. Everything inside
// is drawn dark.
class CustomNavigationStack : public QWidget {
    Q_OBJECT
public:
    using RootBuilder = std::function<QWidget*(const ScreenContext& context, QWidget* parent)>;

    // `outer` carries what the stack's surroundings provide (the random
    // wallpaper action, the link opener); the stack adds its own state, the
    // open-wallpaper action and each page's dismiss.
    CustomNavigationStack(NavigationState& state, const RootBuilder& root, ScreenContext outer = {},
                          QWidget* parent = nullptr);
    ~CustomNavigationStack() override;

    NavigationState* navigationState() const { return state_; }
    QStackedWidget* pages() const { return pages_; }
    // The open sheet; null while nothing is presented.
    QDialog* sheet() const { return sheet_; }

    // What the root is built with: its dismiss does nothing.
    ScreenContext rootContext() const;
    // What the page of the route at `pathIndex` is built with: its dismiss
    // pops that route and every route above it.
    ScreenContext routeContext(qsizetype pathIndex) const;

    // Pops the top route; nothing on the root.
    void goBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenContext contextWith(std::function<void()> dismiss) const;
    void followPath();
    void followPresentation();
    void closeSheet();

    QPointer<NavigationState> state_;
    ScreenContext outer_;
    QStackedWidget* pages_;
    // The routes of the pages above the root, in stack order.
    QList<NavigationDestination> shownRoutes_;
    QPointer<QDialog> sheet_;
    std::optional<NavigationDestination> sheetRoute_;
};

}  // namespace Zarn
