#include "ScreenTitle.h"

#include "ZarnUI/Style/TextStyle.h"

#include <QLabel>

namespace Zarn {

QLabel* makeScreenTitle(QWidget* screen)
{
    auto* title = new QLabel(screen->windowTitle(), screen);
    title->setObjectName(QStringLiteral("screenTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(ZarnUI::font(ZarnUI::TextStyle::headline));
    return title;
}

}  // namespace Zarn
