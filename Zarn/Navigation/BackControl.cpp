/*
 * Builds the round arrow button as a child of the page, then looks for the page's title label and
 * slips the button into the box layout right before it. When there is no such label or box, the
 * button goes into a new row at the top of the page. The page must have its contents by then,
 * since the search sees only what is already there.
 */
#include "BackControl.h"

#include "Zarn/Common/NavigationButton.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QLabel>

namespace Zarn {

namespace {

// The box layout under `layout` that holds `widget` directly, with its index.
QBoxLayout* boxHolding(QLayout* layout, QWidget* widget, int& index)
{
    if (!layout) return nullptr;
    // indexOf gives -1 for a widget the box does not hold directly, so the search then goes on
    // into the nested layouts.
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && (index = box->indexOf(widget)) >= 0) return box;
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = boxHolding(layout->itemAt(i)->layout(), widget, index)) return found;
    return nullptr;
}

void placeInTitleRow(QWidget* page, QAbstractButton* button)
{
    if (auto* title = page->findChild<QLabel*>(QStringLiteral("screenTitle")); title && title->parentWidget()) {
        int index = -1;
        if (QBoxLayout* row = boxHolding(title->parentWidget()->layout(), title, index)) {
            // The label may sit in a widget nested inside the page; the button needs the same
            // parent to share its row.
            button->setParent(title->parentWidget());
            // Takes the label's own index: a label at 0 moves to 1 and the button stands at 0.
            row->insertWidget(index, button, 0, Qt::AlignVCenter);
            return;
        }
    }
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(button);
    row->addStretch(1);
    if (auto* column = qobject_cast<QBoxLayout*>(page->layout())) {
        column->insertLayout(0, row);
    } else if (!page->layout()) {
        auto* fresh = new QVBoxLayout(page);
        fresh->setContentsMargins(0, 0, 0, 0);
        fresh->addLayout(row);
        fresh->addStretch(1);
    } else {
        // A layout of another kind: the button floats at the top left.
        button->move(12, 8);
    }
}

}  // namespace

QAbstractButton* installBackButton(QWidget* page, std::function<void()> back)
{
    auto* button = new NavigationButton(QStringLiteral("arrow.backward"), QBrush(), std::move(back), page);
    button->setObjectName(QStringLiteral("navigationBack"));
    //: Accessible name of the button that returns from a pushed page.
    button->setAccessibleName(QCoreApplication::translate("Zarn::BackControl", "Back"));
    button->setToolTip(button->accessibleName());
    placeInTitleRow(page, button);
    return button;
}

}  // namespace Zarn
