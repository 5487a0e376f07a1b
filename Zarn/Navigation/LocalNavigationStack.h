#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QStackedWidget;

namespace Zarn {

// A screen's own stack for the screens it pushes that are no routes (its
// editors): the screen at the bottom, each pushed screen above it under a
// back button, the top one shown. The dismiss a pushed screen is given pops
// that screen and whatever is above it, and does nothing once it is gone, so
// a late dismiss never closes another screen.
class LocalNavigationStack : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(std::function<void()> dismiss, QWidget* parent)>;

    // Takes `root` as its child.
    explicit LocalNavigationStack(QWidget* root, QWidget* parent = nullptr);

    // Builds a screen with its own dismiss and shows it on top; returns it.
    QWidget* push(const Builder& build);
    // Pushed screens, oldest first.
    QList<QWidget*> pushedScreens() const;
    QWidget* topScreen() const;
    // The back button above a pushed screen; null for another widget.
    QAbstractButton* backButton(QWidget* screen) const;

signals:
    void pushedScreensChanged();

private:
    struct Entry {
        QPointer<QWidget> page;
        QWidget* screen = nullptr;
        QAbstractButton* back = nullptr;
    };
    void pop(QWidget* page);

    QWidget* root_;
    QStackedWidget* pages_;
    QList<Entry> entries_;
};

}  // namespace Zarn
