/*
 * Builds the sign-in header in its constructor: a row with the title and the close button, and the
 * wrapping subtitle under it. The dismiss callback is moved into the close button, so this view
 * keeps no copy of it.
 */
#include "LoginHeaderView.h"

#include "GlassButtonStyle.h"
#include "LoginLabels.h"

#include "Zarn/Common/NavigationButton.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Zarn {

LoginHeaderView::LoginHeaderView(const QString& title, const QString& subtitle, std::function<void()> dismiss,
                                 QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 0);
    column->setSpacing(8);

    auto* top = new QHBoxLayout;
    // White is fixed here rather than taken from the palette, so the header needs a dark
    // background.
    title_ = loginLabel(title, 20, QFont::DemiBold, QColor(Qt::white), this);
    top->addWidget(title_);
    // The stretch takes up the spare width and so pushes the close button to the trailing edge.
    top->addStretch(1);
    auto* close = new NavigationButton(QStringLiteral("xmark"),
                                       ZarnUI::color(ZarnUI::SystemColor::quaternary, palette()), std::move(dismiss), this);
    //: Accessible name of the sign-in sheet's close button.
    close->setAccessibleName(tr("Close"));
    glassButtonStyle(*close, defaultButtonStyle());
    close_ = close;
    top->addWidget(close_);
    column->addLayout(top);

    subtitle_ = loginLabel(subtitle, 14, QFont::Normal, QColor(Qt::white), this);
    subtitle_->setWordWrap(true);
    column->addWidget(subtitle_);
}

}  // namespace Zarn

#include "moc_LoginHeaderView.cpp"
