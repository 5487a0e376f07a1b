/*
 * Builds the block of author, description, links and Markdown from one header value, and holds the
 * link button and round avatar it uses. The block is assembled once in its constructor:
 * buildInformation stacks the parts that are present, the Markdown view follows, and pointers to
 * absent parts stay null. Link clicks go back through the handler kept here, while the Markdown
 * view is given its own. The button and the avatar paint themselves, the avatar once its picture
 * has arrived.
 */
#include "CollectionDetailContentHeaderView.h"

#include "Zarn/Common/ServerText.h"

#include "Zarn/Common/ForceColorScheme.h"
#include "Zarn/Common/MarkdownView.h"
#include "Zarn/Common/RemotePicture.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>

namespace Zarn {

namespace {
constexpr int kBlockSpacing = 32;
constexpr int kBlockBottomPadding = 16;
constexpr int kInformationSpacing = 12;
constexpr int kAuthorSpacing = 8;
constexpr int kLinkSpacing = 10;
constexpr int kLinksTopPadding = 10;
constexpr int kChevronSide = 10;  // a small symbol
constexpr int kChevronGap = 6;
constexpr int kLinkPadding = 4;

// Plain text is set because a QLabel otherwise guesses the format, and a text that looks like HTML
// would be rendered as such.
QLabel* whiteLabel(const QString& text, const QFont& font, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(shownServerLabel(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZarnUI::withOpacity(Qt::white, opacity));
    label->setPalette(palette);
    return label;
}
}  // namespace

HeaderLinkButton::HeaderLinkButton(ZarnKit::ZarnCollectionHeaderLink link, QWidget* parent)
    : QAbstractButton(parent), link_(std::move(link))
{
    setFont(ZarnUI::font(ZarnUI::TextStyle::subheadline));
    setText(label());
    setAccessibleName(label());
    setCursor(Qt::PointingHandCursor);
    // Asks for a repaint when the pointer enters or leaves, which paintEvent needs for its hover
    // fill.
    setAttribute(Qt::WA_Hover);
    // The button may shrink below its hint, where the label is elided, but does not grow past it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The address stands in only for an absent text; a text that is present but empty is kept.
QString HeaderLinkButton::label() const { return shownServerLabel(link_.text.value_or(link_.url)); }

std::optional<QUrl> HeaderLinkButton::url() const { return urlFromText(link_.url); }

QSize HeaderLinkButton::sizeHint() const
{
    // Rounded up, with a pixel to spare: eliding measures the fractional width.
    const QFontMetricsF metrics(font());
    // A label measuring 60.3 takes 61 + 1 + 6 + 10 + 8 = 86. In paintEvent that leaves 86 - 8 - 16
    // = 62 for the text, so at its hinted width the label is not elided.
    return {qCeil(metrics.horizontalAdvance(label())) + 1 + kChevronGap + kChevronSide + 2 * kLinkPadding,
            qCeil(metrics.height()) + 2 * kLinkPadding};
}

QSize HeaderLinkButton::minimumSizeHint() const
{
    // Room for the chevron and about three characters, so a narrow layout can squeeze the button
    // without losing its symbol.
    return {kChevronSide + kChevronGap + 2 * kLinkPadding + QFontMetrics(font()).averageCharWidth() * 3, sizeHint().height()};
}

void HeaderLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pressed fill takes precedence over the hover fill, as both conditions usually hold
    // during a press.
    if (isDown() || underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZarnUI::withOpacity(Qt::white, isDown() ? 0.16 : 0.08));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QRect inner = rect().adjusted(kLinkPadding, kLinkPadding, -kLinkPadding, -kLinkPadding);
    const QFontMetrics metrics(font());
    // The chevron's place is taken off first, so a long label is shortened instead of pushing it
    // out. The bound at zero covers a button narrower than its padding and symbol.
    const int textWidth = std::max(0, inner.width() - kChevronGap - kChevronSide);
    const QString shown = metrics.elidedText(label(), Qt::ElideRight, textWidth);
    painter.setPen(Qt::white);
    painter.setFont(font());
    const QRect textRect(inner.left(), inner.top(), textWidth, inner.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    // The chevron follows the text as drawn, not the button's right edge, so it stays next to a
    // short label in a wider button.
    const int chevronLeft = inner.left() + std::min(metrics.horizontalAdvance(shown), textWidth) + kChevronGap;
    // The centre of a QRect is a whole pixel: 15 rows from 4 have centre 11, while their true
    // middle is 11.5. The added half makes up for that.
    const QRectF chevron(chevronLeft, inner.center().y() - kChevronSide / 2.0 + 0.5, kChevronSide, kChevronSide);
    ZarnUI::SystemSymbol::draw(painter, QStringLiteral("chevron.right"), chevron, Qt::white);
}

AuthorAvatarView::AuthorAvatarView(QUrl url, QWidget* parent, ZarnKit::ImagePipeline* pipeline)
    : QWidget(parent), picture_(new RemotePicture(std::move(url), this, pipeline))
{
    setFixedSize(kSide, kSide);
    // The picture arrives after the first paint, so its end has to trigger a new one.
    connect(picture_, &RemotePicture::finished, this, qOverload<>(&QWidget::update));
}

void AuthorAvatarView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Asked for on show rather than on construction, in device pixels: a side of 20 at a ratio of
    // 2 requests 40.
    picture_->request((QSizeF(size()) * devicePixelRatioF()).toSize());
}

void AuthorAvatarView::paintEvent(QPaintEvent*)
{
    const QImage& image = picture_->image();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    // Fills the circle without distorting the picture: 400 by 200 becomes 40 by 20, drawn from x =
    // (20 - 40) / 2 = -10, and the clip cuts off both sides.
    const QSizeF filled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    painter.drawImage(QRectF(QPointF(width() - filled.width(), height() - filled.height()) / 2, filled), image);
}

const MarkdownTheme& CollectionDetailContentHeaderView::theme()
{
    static const MarkdownTheme theme = [] {
        MarkdownTheme theme = MarkdownTheme::document();
        // Both assignments replace the whole style, so anything document() had set there and that
        // is not named here returns to its default.
        theme.text = {.fontSize = 18, .background = MarkdownColor::clear()};
        theme.strong = {.fontWeight = 700};
        return theme;
    }();
    return theme;
}

CollectionDetailContentHeaderView::CollectionDetailContentHeaderView(const CollectionDetailHeader& header,
                                                                     LinkAction handleHeaderLinkTapped,
                                                                     LinkAction handleContentLinkTapped, QWidget* parent)
    : QWidget(parent), header_(header), handleHeaderLinkTapped_(std::move(handleHeaderLinkTapped))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, kBlockBottomPadding);
    layout->setSpacing(kBlockSpacing);
    // Only parts that exist enter the layout, so a header with one of them has no empty gap of 32.
    if (header_.hasInformation()) {
        buildInformation(this);
        layout->addWidget(information_);
    }
    // This test is what guards the dereference of the content below, so it must hold only when
    // content is set.
    if (header_.showsContent()) {
        content_ = new MarkdownView(this);
        content_->setObjectName(QStringLiteral("headerContent"));
        forceColorScheme(content_, ColorScheme::dark);
        content_->setTheme(theme());
        content_->setLinkHandler(std::move(handleContentLinkTapped));
        content_->setMarkdownText(*header_.content);
        layout->addWidget(content_);
    }
}

void CollectionDetailContentHeaderView::buildInformation(QWidget* parent)
{
    information_ = new QWidget(parent);
    information_->setObjectName(QStringLiteral("headerInformation"));
    auto* stack = new QVBoxLayout(information_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kInformationSpacing);

    // An author is enough for a row, even when the name is withheld; the row may then hold just
    // the avatar.
    if (header_.author) {
        authorRow_ = new QWidget(information_);
        authorRow_->setObjectName(QStringLiteral("authorRow"));
        auto* row = new QHBoxLayout(authorRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kAuthorSpacing);
        if (const std::optional<QUrl> avatar = header_.author->avatarURL()) {
            avatar_ = new AuthorAvatarView(*avatar, authorRow_);
            row->addWidget(avatar_, 0, Qt::AlignVCenter);
        }
        if (const std::optional<QString> name = header_.shownAuthorName()) {
            authorName_ = whiteLabel(*name, ZarnUI::font(ZarnUI::TextStyle::callout), 1, authorRow_);
            authorName_->setObjectName(QStringLiteral("authorName"));
            row->addWidget(authorName_, 0, Qt::AlignVCenter);
        }
        row->addStretch(1);
        // Keeps the row as high as an avatar when there is none, so the parts below do not move
        // up.
        authorRow_->setMinimumHeight(AuthorAvatarView::kSide);
        stack->addWidget(authorRow_);
    }
    // Like the content, the description is dereferenced on the strength of this test alone.
    if (header_.showsDescription()) {
        description_ = whiteLabel(*header_.description, ZarnUI::systemFont(14), 0.6, information_);
        description_->setObjectName(QStringLiteral("headerDescription"));
        description_->setWordWrap(true);
        stack->addWidget(description_);
    }
    if (!header_.links.isEmpty()) {
        auto* links = new QVBoxLayout;
        // Adds to the stack's spacing, so the first link starts 12 + 10 = 22 below the part above
        // it.
        links->setContentsMargins(0, kLinksTopPadding, 0, 0);
        links->setSpacing(kLinkSpacing);
        for (const ZarnKit::ZarnCollectionHeaderLink& link : header_.links) {
            auto* button = new HeaderLinkButton(link, information_);
            // The address is parsed at the click. One that does not parse leaves the button in
            // place but its click does nothing.
            connect(button, &QAbstractButton::clicked, this, [this, button] {
                if (const std::optional<QUrl> url = button->url(); url && handleHeaderLinkTapped_)
                    handleHeaderLinkTapped_(*url);
            });
            // The alignment keeps the button at its own width, so the empty space beside it is not
            // clickable.
            links->addWidget(button, 0, Qt::AlignLeft);
            links_ << button;
        }
        stack->addLayout(links);
    }
}

}  // namespace Zarn

#include "moc_CollectionDetailContentHeaderView.cpp"
