/*
 * Shows a heading between two lines and, under it, a row of hand-painted buttons for the sign-in
 * methods that are not the preferred one. A click only emits the provider; the row changes when
 * the owner calls setProviders again.
 */
#include "LoginOptionsButtonsView.h"

#include "LoginLabels.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kProviderSymbolSide = 30;

// A plain frame draws its line in the text colour, which is why the separator colour is set as
// one.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    setTextColor(line, ZarnUI::color(ZarnUI::SystemColor::separator, parent->palette()));
    return line;
}

}  // namespace

LoginOptionButton::LoginOptionButton(LoginProvider provider, QWidget* parent) : QAbstractButton(parent), provider_(provider)
{
    // Buttons that expand sideways share the row's width, however many there are.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    setAccessibleName(title(provider_));
    setToolTip(title(provider_));
}

void LoginOptionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // At a height of 50 the vertical radius is limited to 25, so the ends are fully curved.
    shape.addRoundedRect(QRectF(rect()), 30, 30);
    painter.setClipPath(shape);
    painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, isDown() ? 0.3f : 0.18f));
    const QPixmap symbol =
        ZarnUI::SystemSymbol::pixmap(symbolName(provider_), kProviderSymbolSide, Qt::white, devicePixelRatioF());
    const QRect frame(QPoint(0, 0), QSize(kProviderSymbolSide, kProviderSymbolSide));
    // Centres the symbol: at a height of 50 the centres are 24 and 14, so it moves down by 10 and
    // covers rows 10 to 39.
    painter.drawPixmap(frame.translated(rect().center() - frame.center()), symbol);
}

LoginOptionsButtonsView::LoginOptionsButtonsView(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 16);
    column->setSpacing(16);

    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(divider(this), 1, Qt::AlignVCenter);
    //: Heading above the buttons of the other sign-in methods.
    heading_ = loginLabel(tr("Other login options"), 14, QFont::Normal,
                          ZarnUI::color(ZarnUI::SystemColor::grey, palette()), this);
    // The heading keeps its width; the dividers take what is left.
    heading_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    headingRow->addWidget(heading_, 0, Qt::AlignVCenter);
    headingRow->addWidget(divider(this), 1, Qt::AlignVCenter);
    column->addLayout(headingRow);

    row_ = new QHBoxLayout;
    row_->setSpacing(16);
    column->addLayout(row_);
}

// Rebuilds the whole row, so pointers taken from buttons() hold only until the next call. With
// e-mail and phone offered and phone preferred, one e-mail button is left.
void LoginOptionsButtonsView::setProviders(LoginProvider preferredProvider, const QList<LoginProvider>& providers)
{
    qDeleteAll(buttons_);
    buttons_.clear();
    for (LoginProvider provider : otherProviders(preferredProvider, providers)) {
        auto* button = new LoginOptionButton(provider, this);
        connect(button, &QAbstractButton::clicked, this, [this, provider] { emit providerChosen(provider); });
        row_->addWidget(button);
        buttons_.append(button);
    }
}

}  // namespace Zarn

#include "moc_LoginOptionsButtonsView.cpp"
