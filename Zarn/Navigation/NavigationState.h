#pragma once

#include "NavigationDestination.h"

#include <QList>
#include <QObject>

#include <optional>

namespace Zarn {

// The state of one navigation stack: the pushed routes, oldest first, and at
// most one route shown as a sheet. Shared by the stack and every screen in it.
// Writing a value equal to the stored one notifies nobody. Main thread only.
class NavigationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Zarn::NavigationDestination> path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(std::optional<Zarn::NavigationDestination> presentation READ presentation WRITE setPresentation
                   NOTIFY presentationChanged)
public:
    using Path = QList<NavigationDestination>;

    explicit NavigationState(QObject* parent = nullptr) : QObject(parent) {}

    // The state a screen gets when it is shown outside every stack: one for
    // the process, which no visible stack shows.
    static NavigationState& environmentDefault();

    const Path& path() const { return path_; }
    // Pops or resets the stack.
    void setPath(Path path);
    const std::optional<NavigationDestination>& presentation() const { return presentation_; }
    void setPresentation(std::optional<NavigationDestination> presentation);

    // `none` does nothing; `webView` is presented as the sheet; every other
    // route is pushed, also when the same route is on top already.
    void navigate(const NavigationDestination& destination);

signals:
    void pathChanged();
    void presentationChanged();

private:
    Path path_;
    std::optional<NavigationDestination> presentation_;
};

}  // namespace Zarn
