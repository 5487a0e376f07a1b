/*
 * Lays out a clock symbol beside a wrapping line of text and colours both from the palette. The
 * constructor builds the labels and then calls render(), which changeEvent() repeats when the
 * palette or font changes, because the symbol is a finished pixmap that cannot follow by itself.
 */
#include "LastLoginHintView.h"

#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include "LoginLabels.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace Zarn {

LastLoginHintView::LastLoginHintView(const std::optional<QString>& summary, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(32, 16, 32, 0);
    icon_ = new QLabel(this);
    row->addWidget(icon_, 0, Qt::AlignTop);
    text_ = new QLabel(summary.value_or(QString()), this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    row->addWidget(text_, 1);
    render();
    // An absent summary hides the whole row; one that is present but empty does not.
    if (!summary) hide();
}

void LastLoginHintView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // render() changes only the two labels, so it does not set off another change event on this
    // widget.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) render();
}

void LastLoginHintView::render()
{
    const QFont footnote = ZarnUI::font(ZarnUI::TextStyle::footnote, font());
    const QColor secondary = ZarnUI::color(ZarnUI::SystemColor::secondary, palette());
    icon_->setPixmap(ZarnUI::SystemSymbol::pixmap(QStringLiteral("clock.arrow.circlepath"), QFontInfo(footnote).pixelSize(),
                                                  secondary, devicePixelRatioF()));
    text_->setFont(footnote);
    setTextColor(text_, secondary);
}

}  // namespace Zarn

#include "moc_LastLoginHintView.cpp"
