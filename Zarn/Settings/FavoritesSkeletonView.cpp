/*
 * Shows pulsing grey cards in two equal columns as placeholders. Each card tells the grid the
 * height it wants for its width, and when painting fits itself into whatever cell it gets. The
 * constructor only fills the grid; the pulse is left to PulseShimmerModifier.
 */
#include "FavoritesSkeletonView.h"

#include "Zarn/Common/PulseShimmerModifier.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

namespace Zarn {

namespace {

// Width over height, about 0.618, so dividing a width by it gives the height.
constexpr double kAspectRatio = 1 / 1.618;
constexpr int kColumns = 2;
constexpr int kColumnSpacing = 16;
constexpr int kSkeletonRowSpacing = 32;
constexpr qreal kSkeletonCornerRadius = 12;

// One grey card fitted into its cell at the portrait aspect ratio.
class SkeletonCard : public QWidget {
public:
    explicit SkeletonCard(QWidget* parent) : QWidget(parent)
    {
        setMinimumWidth(10);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // A width of 100 gives 161.8, rounded to 162.
    int heightForWidth(int width) const override { return qRound(width / kAspectRatio); }
    QSize sizeHint() const override { return {100, heightForWidth(100)}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QSizeF card(width(), width() / kAspectRatio);
        // In a cell too low for its width the height decides: 200 by 200 gives a card 123.6 wide,
        // centred with 38.2 free on each side.
        if (card.height() > height()) card = QSizeF(height() * kAspectRatio, height());
        const QRectF area(QPointF((width() - card.width()) / 2, (height() - card.height()) / 2), card);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(area, kSkeletonCornerRadius, kSkeletonCornerRadius);
        QColor grey(Qt::gray);
        grey.setAlphaF(0.3);
        painter.fillPath(path, grey);
    }
};

}  // namespace

FavoritesSkeletonView::FavoritesSkeletonView(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kColumnSpacing);
    grid->setVerticalSpacing(kSkeletonRowSpacing);
    for (int column = 0; column < kColumns; ++column) grid->setColumnStretch(column, 1);
    for (int index = 0; index < kPlaceholderCount; ++index) {
        auto* card = new SkeletonCard(this);
        PulseShimmerModifier::apply(card);
        // Fills row by row: index 3 lands in row 1, column 1.
        grid->addWidget(card, index / kColumns, index % kColumns);
    }
}

}  // namespace Zarn

#include "moc_FavoritesSkeletonView.cpp"
