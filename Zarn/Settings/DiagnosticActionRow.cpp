/*
 * Builds and paints a full-width button out of child widgets: symbol tile, two texts, then a
 * spinner and a chevron of which one is shown at a time. The children let mouse events through, so
 * a click anywhere reaches the button itself. The row paints only its rounded surface and focus
 * outline; the subtitle and chevron get their colour when built and again at each palette change,
 * as neither follows the secondary colour by itself.
 */
#include "DiagnosticActionRow.h"

#include "Zarn/Login/CircularProgressIndicator.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kActionSymbolSide = 24;
constexpr int kTilePadding = 8;
constexpr qreal kTileRadius = 8;
constexpr qreal kActionRowRadius = 20;
constexpr int kRowPadding = 16;
constexpr int kActionRowSpacing = 16;
// The desktop's purple in a dark window.
const QColor kPurple(0xBF, 0x5A, 0xF2);

// The symbol on its gradient tile.
class SymbolTile : public QWidget {
public:
    SymbolTile(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol))
    {
        // 24 for the symbol plus 8 on either side makes a tile of 40 by 40.
        setFixedSize(kActionSymbolSide + 2 * kTilePadding, kActionSymbolSide + 2 * kTilePadding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), kTileRadius, kTileRadius);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, kPurple.lighter(125));
        gradient.setColorAt(1, kPurple);
        painter.fillPath(tile, gradient);
        ZarnUI::SystemSymbol::draw(painter, symbol_, QRectF(kTilePadding, kTilePadding, kActionSymbolSide, kActionSymbolSide),
                                   Qt::white);
    }

private:
    QString symbol_;
};

QLabel* rowText(const QString& text, ZarnUI::TextStyle style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps a translation holding markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label->setFont(ZarnUI::font(style));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

DiagnosticActionRow::DiagnosticActionRow(DiagnosticAction action, QWidget* parent) : QAbstractButton(parent), action_(action)
{
    // paintEvent does not draw this text; it gives the base button a name, which Qt's
    // accessibility support reads, while the labels show the words.
    setText(title(action));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kRowPadding, kRowPadding, kRowPadding, kRowPadding);
    layout->setSpacing(kActionRowSpacing);
    layout->addWidget(new SymbolTile(systemSymbol(action), this), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = rowText(title(action), ZarnUI::TextStyle::headline, this);
    heading->setObjectName(QStringLiteral("title"));
    texts->addWidget(heading);
    subtitle_ = rowText(subtitle(action), ZarnUI::TextStyle::subheadline, this);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    texts->addWidget(subtitle_);
    // The stretch of 1 gives spare width to the texts, which keeps the spinner and chevron at the
    // trailing edge.
    layout->addLayout(texts, 1);

    // The settings window is always dark.
    spinner_ = new CircularProgressIndicator(ZarnUI::color(ZarnUI::SystemColor::primary, ZarnUI::darkPalette()), this);
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden to match running_, which starts false, since setRunning has not been called yet.
    spinner_->hide();
    layout->addWidget(spinner_, 0, Qt::AlignVCenter);
    chevron_ = new QLabel(this);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(chevron_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Must come after subtitle_ and chevron_ are created, because it uses both.
    renderSecondaryParts();
}

void DiagnosticActionRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The new palette goes to the subtitle label and not to the row, so this does not trigger
    // itself.
    if (event->type() == QEvent::PaletteChange) renderSecondaryParts();
}

// The subtitle and the chevron in the secondary colour of the palette the
// row is shown in.
void DiagnosticActionRow::renderSecondaryParts()
{
    const QColor secondary = ZarnUI::color(ZarnUI::SystemColor::secondary, palette());
    QPalette subtitlePalette = subtitle_->palette();
    subtitlePalette.setColor(QPalette::WindowText, secondary);
    subtitle_->setPalette(subtitlePalette);
    // The chevron is a pixmap with its colour baked in, so a colour change means drawing it anew;
    // its side is the body font's line height.
    const int side = QFontMetrics(ZarnUI::font(ZarnUI::TextStyle::body)).height();
    chevron_->setPixmap(
        ZarnUI::SystemSymbol::pixmap(QStringLiteral("chevron.forward"), side, secondary, devicePixelRatioF()));
}

void DiagnosticActionRow::setRunning(bool running)
{
    running_ = running;
    spinner_->setVisible(running);
    chevron_->setVisible(!running);
}

QSize DiagnosticActionRow::sizeHint() const { return layout()->sizeHint(); }

void DiagnosticActionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), kActionRowRadius, kActionRowRadius);
    painter.fillPath(surface, ZarnUI::color(ZarnUI::SystemColor::controlBackground, palette()));
    if (hasFocus()) {
        painter.setPen(QPen(ZarnUI::color(ZarnUI::SystemColor::accent, palette()), 2));
        // No brush is set, so this draws just the outline over the surface filled above.
        painter.drawPath(surface);
    }
}

}  // namespace Zarn

#include "moc_DiagnosticActionRow.cpp"
