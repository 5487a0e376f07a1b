/*
 * Builds a screen's title label and the column layout that carries it as the top row. The label
 * copies the window title once, so the screen must set its title before calling either function.
 */
#include "ScreenTitle.h"

#include "Zarn/Common/ServerText.h"

#include "ZarnUI/Style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Zarn {

QLabel* makeScreenTitle(QWidget* screen)
{
    auto* title = new QLabel(shownServerLabel(screen->windowTitle()), screen);
    title->setObjectName(QStringLiteral("screenTitle"));
    // Keeps a title containing markup literal; QLabel's default would detect and render rich text.
    title->setTextFormat(Qt::PlainText);
    title->setFont(ZarnUI::font(ZarnUI::TextStyle::headline));
    return title;
}

QVBoxLayout* makeTitledScreenLayout(QWidget* screen)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    toolbar->addWidget(makeScreenTitle(screen));
    toolbar->addStretch(1);
    outer->addLayout(toolbar);
    return outer;
}

}  // namespace Zarn
