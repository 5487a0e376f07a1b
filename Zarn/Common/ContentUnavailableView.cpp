/*
 * Builds a centred column of symbol, title, description and button, which stays as the constructor
 * made it except for the description's text. The host passes the button's action at construction
 * and may set the description at any time afterwards. The widgets are children of the view, which
 * deletes them with itself.
 */
#include "ContentUnavailableView.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kUnavailableSymbolSize = 44;

QLabel* centredText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel would guess the format, and a text that looks like HTML would be
    // rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    label->setFont(font);
    // Only the text colour is replaced; the label's other palette roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

ContentUnavailableView::ContentUnavailableView(const QString& symbolName, const QString& title,
                                               const QString& buttonTitle, std::function<void()> action,
                                               QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(24, 0, 24, 0);
    // This stretch and the equal one after the button share the spare height, which keeps the
    // column vertically centred.
    layout->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(ZarnUI::SystemSymbol::pixmap(symbolName, kUnavailableSymbolSize, ZarnUI::withOpacity(Qt::white, 0.6),
                                                   devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);

    title_ = centredText(title, ZarnUI::font(ZarnUI::TextStyle::title2), Qt::white, this);
    title_->setObjectName(QStringLiteral("title"));
    layout->addWidget(title_);
    // Starts empty, and setDescription() fills it in.
    description_ = centredText(QString(), ZarnUI::font(ZarnUI::TextStyle::body), ZarnUI::withOpacity(Qt::white, 0.6), this);
    description_->setObjectName(QStringLiteral("description"));
    layout->addWidget(description_);

    button_ = new QPushButton(buttonTitle, this);
    button_->setObjectName(QStringLiteral("action"));
    // The closure owns the action, and with the view as context the connection ends when the view
    // is destroyed.
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    layout->addSpacing(6);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void ContentUnavailableView::setDescription(const QString& description) { description_->setText(description); }

}  // namespace Zarn

#include "moc_ContentUnavailableView.cpp"
