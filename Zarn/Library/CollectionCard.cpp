/*
 * Builds a clickable card as a stack of child widgets: three tilted thumbnails, then a column of
 * labels above them, over a plain fill. The constructor makes the children once; a later resize
 * runs placeThumbnails, which places the thumbnails from the fan table and the card's width and
 * then moves the right margin of the text column to match. Thumbnails, holders and labels let
 * mouse events through, so a press lands on the card itself and its clicked signal runs the open
 * action.
 */
#include "CollectionCard.h"

#include "Zarn/Common/RoundedClipEffect.h"
#include "Zarn/Common/ServerText.h"
#include "Zarn/Common/WallpaperImageView.h"
#include "Zarn/Common/WhiteLabel.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Zarn {

namespace {

constexpr qreal kCardCornerRadius = 10;
constexpr qreal kThumbnailCornerRadius = 16;
constexpr qreal kThumbnailBorder = 4;
constexpr int kTextPadding = 20;
constexpr int kTextSpacing = 4;
constexpr int kTextGap = 8;

QLabel* cardText(const QString& text, const QFont& font, qreal opacity, QWidget* parent)
{
    QLabel* label = makeWhiteLabel(text, font, opacity, parent);
    label->setWordWrap(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

// Offsets are taken from the card's centre line and top, so the fan keeps its shape as the card
// widens. On a card 340 wide the front thumbnail, before turning, starts at 170 - 75 + 90 = 185
// and runs from 20 to 300 down, so the card's bottom at 220 cuts it.
const std::array<CollectionCard::FanLayer, 3>& CollectionCard::fanLayers()
{
    static const std::array<FanLayer, 3> layers{{
        {QSize(150, 280), -18, QPointF(-50, 120), 0.9, false},
        {QSize(150, 280), -12, QPointF(20, 60), 0.95, false},
        {QSize(150, 280), -5, QPointF(90, 20), 1.0, true},
    }};
    return layers;
}

QString CollectionCard::countText(const ZarnKit::CollectionListItem& collection)
{
    //: Label showing number of wallpapers in a collection, with placeholder for the count
    return tr("%1 Wallpapers").arg(collection.wallpaperCount());
}

CollectionCard::CollectionCard(ZarnKit::CollectionListItem collection, std::function<void()> onOpen, QWidget* parent)
    : QAbstractButton(parent), collection_(std::move(collection))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    //: Tooltip of a collection's card.
    setToolTip(tr("Open collection"));
    setAccessibleName(shownServerLabel(collection_.name) + QStringLiteral(", ") + countText(collection_));
    // An effect on the card is applied to its children too, so thumbnails reaching past the
    // corners are cut to the same rounding.
    setGraphicsEffect(new RoundedClipEffect({.cornerRadius = kCardCornerRadius}, this));
    // An empty callable is tested for because calling it would throw.
    connect(this, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
        if (onOpen) onOpen();
    });

    // A missing address still gets its view, so placeThumbnails can use the three pointers without
    // null checks.
    const std::array<std::optional<QString>, 3> addresses{collection_.firstThumbnail(), collection_.secondThumbnail(),
                                                         collection_.thirdThumbnail()};
    // Later siblings are stacked above earlier ones, so table order puts the last thumbnail in
    // front.
    for (size_t i = 0; i < layers_.size(); ++i) {
        const FanLayer& layer = fanLayers().at(i);
        // Each thumbnail lies on a layer as large as the card, so that its turned
        // corners and its shadow are drawn up to the card's edges.
        auto* holder = new QWidget(this);
        holder->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (layer.casts) {
            // A widget holds one graphics effect and the thumbnail's own is its clip, so the
            // shadow goes on the holder.
            auto* shadow = new QGraphicsDropShadowEffect(holder);
            shadow->setColor(QColor(0, 0, 0, qRound(0.3 * 255)));
            shadow->setBlurRadius(24);
            shadow->setOffset(0, 6);
            holder->setGraphicsEffect(shadow);
        }
        auto* thumbnail = new WallpaperImageView(addresses.at(i), std::nullopt, std::nullopt, false, {}, holder);
        thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        // placeThumbnails casts the front thumbnail's effect to this type without a check, so the
        // two must change together.
        thumbnail->setGraphicsEffect(new RoundedClipEffect({.cornerRadius = kThumbnailCornerRadius,
                                                            .borderWidth = kThumbnailBorder,
                                                            .borderColor = Qt::white,
                                                            .rotationDegrees = layer.rotationDegrees,
                                                            .scale = layer.scale},
                                                           thumbnail));
        layers_.at(i) = holder;
        thumbnails_.at(i) = thumbnail;
    }

    // Made after the holders, so that the labels lie above the thumbnails.
    texts_ = new QVBoxLayout(this);
    QVBoxLayout* texts = texts_;
    texts->setContentsMargins(kTextPadding, kTextPadding, kTextPadding, kTextPadding);
    texts->setSpacing(kTextSpacing);
    name_ = cardText(collection_.name, ZarnUI::systemFont(16, QFont::DemiBold), 1.0, this);
    texts->addWidget(name_);
    if (collection_.author && collection_.author->showName) {
        author_ = cardText(collection_.author->name, ZarnUI::systemFont(14), 0.6, this);
        texts->addWidget(author_);
    }
    count_ = cardText(countText(collection_), ZarnUI::systemFont(12), 0.6, this);
    texts->addWidget(count_);
    texts->addStretch(1);
    // Comes last, since it needs both arrays filled and the text column in place.
    placeThumbnails();
}

// QAbstractButton leaves painting to its subclasses; this fill is drawn before the children and so
// lies behind them.
void CollectionCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ZarnUI::color(ZarnUI::SystemColor::windowBackground, palette()));
}

void CollectionCard::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeThumbnails();
}

void CollectionCard::placeThumbnails()
{
    for (size_t i = 0; i < layers_.size(); ++i) {
        const FanLayer& layer = fanLayers().at(i);
        layers_.at(i)->setGeometry(rect());
        // Centred across the card with its top at the card's top, then moved.
        const QPointF topLeft(width() / 2.0 - layer.size.width() / 2.0 + layer.offset.x(), layer.offset.y());
        thumbnails_.at(i)->setGeometry(QRect(topLeft.toPoint(), layer.size));
    }
    // The texts end before the front thumbnail as it is turned, so that a
    // long name wraps rather than running under it.
    const WallpaperImageView* front = thumbnails_.back();
    const auto* turn = static_cast<const RoundedClipEffect*>(front->graphicsEffect());
    const qreal frontLeft = turn->transformFor(QRectF(front->geometry())).mapRect(QRectF(front->geometry())).left();
    // Untilted, the front thumbnail of a card 340 wide would start at 185 and give a margin of 155
    // + 8 = 163; the tilt shifts that. The lower bound keeps the normal padding on a card so
    // narrow that the thumbnail starts near or past its right edge.
    const int right = std::max(kTextPadding, int(std::ceil(width() - frontLeft)) + kTextGap);
    texts_->setContentsMargins(kTextPadding, kTextPadding, right, kTextPadding);
}

int CollectionCard::textRight() const { return width() - texts_->contentsMargins().right(); }

}  // namespace Zarn

#include "moc_CollectionCard.cpp"
