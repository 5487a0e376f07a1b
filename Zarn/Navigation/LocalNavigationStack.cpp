/*
 * Shows a root screen and the screens pushed over it in a stacked widget, with entries_ listing
 * the pushed ones from bottom to top. push wraps each built screen in a page with a back button;
 * the button and the screen's own dismiss both end in pop. The change signal goes out after
 * widgets and list agree again, so a listener can read topScreen at once.
 */
#include "LocalNavigationStack.h"

#include "ZarnUI/Style/SystemSymbol.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Zarn {

namespace {
constexpr int kBackIconSide = 22;
}

LocalNavigationStack::LocalNavigationStack(QWidget* root, QWidget* parent)
    : QWidget(parent), root_(root), pages_(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // The root is at index 0 and has no entry, so pop can never remove it.
    pages_->addWidget(root_);
}

QWidget* LocalNavigationStack::push(const Builder& build)
{
    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 0);
    auto* back = new QToolButton(page);
    back->setObjectName(QStringLiteral("navigationBack"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(kBackIconSide, kBackIconSide));
    back->setIcon(QIcon(ZarnUI::SystemSymbol::pixmap(QStringLiteral("chevron.backward.circle.fill"), kBackIconSide,
                                                     page->palette().color(QPalette::WindowText),
                                                     page->devicePixelRatioF())));
    //: Accessible name of the button that returns from a pushed screen.
    back->setAccessibleName(tr("Back"));
    back->setToolTip(back->accessibleName());
    bar->addWidget(back);
    bar->addStretch(1);
    layout->addLayout(bar);

    // The screen may keep its dismiss for long, so both pointers are guarded. A second call before
    // the page is really deleted finds no entry in pop and changes nothing.
    const QPointer<LocalNavigationStack> self(this);
    const QPointer<QWidget> entry(page);
    auto dismiss = [self, entry] {
        if (self && entry) self->pop(entry);
    };
    // The entry is added only after the build, so a dismiss called while building has no effect.
    QWidget* screen = build(dismiss, page);
    layout->addWidget(screen, 1);
    connect(back, &QToolButton::clicked, page, dismiss);

    entries_.append({page, screen, back});
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
    emit pushedScreensChanged();
    return screen;
}

void LocalNavigationStack::pop(QWidget* page)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_.at(i).page == page) index = i;
    if (index < 0) return;
    // Popping B from A, B, C finds index 1, removes C and then B, and leaves A on top.
    while (entries_.size() > index) {
        const Entry entry = entries_.takeLast();
        // A page deleted elsewhere has already left the stacked widget, so only its entry is
        // dropped.
        if (!entry.page) continue;
        pages_->removeWidget(entry.page);
        entry.page->hide();
        // The click that led here may come from a button inside this page, so it must not be
        // deleted on the spot.
        entry.page->deleteLater();
    }
    pages_->setCurrentIndex(pages_->count() - 1);
    emit pushedScreensChanged();
}

QList<QWidget*> LocalNavigationStack::pushedScreens() const
{
    QList<QWidget*> screens;
    for (const Entry& entry : entries_) screens.append(entry.screen);
    return screens;
}

QWidget* LocalNavigationStack::topScreen() const { return entries_.isEmpty() ? root_ : entries_.last().screen; }

QAbstractButton* LocalNavigationStack::backButton(QWidget* screen) const
{
    for (const Entry& entry : entries_)
        if (entry.screen == screen) return entry.back;
    return nullptr;
}

}  // namespace Zarn

#include "moc_LocalNavigationStack.cpp"
