/*
 * Draws one history entry as a rounded row: a thumbnail, lines of text and a button that calls
 * back to the owner. The constructor builds the row, paints a placeholder and starts a coroutine
 * that fetches the picture from a cached file or over the network. The coroutine may outlive the
 * row, so it checks for the row after waiting and before touching its members. Two flags set from
 * outside drive the button: one for this row, one for a change under way in any row.
 */
#include "WallpaperHistoryRow.h"

#include "DateStyleText.h"

#include "ZarnKit/Mac/WallpaperDownloadService.h"

#include "ZarnKit/Images/ImagePipeline.h"
#include "ZarnKit/ZarnRemoteResource.h"

#include "Platform/WorkerTask.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zarn {

using ZarnKit::WallpaperChangeTrigger;
using ZarnKit::WallpaperHistoryEntry;

namespace {

constexpr int kButtonWidth = 90;
constexpr qreal kHistoryRowRadius = 10;
constexpr qreal kThumbnailRadius = 6;

QPainterPath roundedSquare(qreal side, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    return path;
}

// The quaternary fill: the text colour, faint.
QColor quaternaryColor(const QPalette& palette, qreal opacity = 1.0)
{
    QColor color = palette.color(QPalette::WindowText);
    // The row's background passes 0.3, which gives an alpha of 0.054; the thumbnail placeholder
    // uses the full 0.18.
    color.setAlphaF(0.18 * opacity);
    return color;
}

// Turns the logical side into device pixels, so that the picture stays sharp on a scaled screen.
int thumbnailSide(qreal pixelRatio) { return qRound(WallpaperHistoryRow::kThumbnailSize * pixelRatio); }

// Fills the square keeping the aspect ratio and cuts it to the rounded shape.
QImage roundedThumbnail(const QImage& image, qreal pixelRatio)
{
    // A failed load arrives here as a null image and stays null, which `showThumbnail` reads as a
    // call for the placeholder.
    if (image.isNull()) return {};
    const int side = thumbnailSide(pixelRatio);
    // The shorter side fits and the longer one sticks out: 1600 × 900 into a square of 120 becomes
    // 213 × 120. It is then drawn at x = (120 − 213) / 2 = −46, which crops both sides about
    // equally.
    const QImage filled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);

    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter works in device pixels here, so the radius is scaled too.
    painter.setClipPath(roundedSquare(side, kThumbnailRadius * pixelRatio));
    painter.drawImage(QPoint((side - filled.width()) / 2, (side - filled.height()) / 2), filled);
    painter.end();
    // Set after painting. Set earlier, it would make the painter use logical coordinates, and the
    // sizes above would be scaled twice.
    square.setDevicePixelRatio(pixelRatio);
    return square;
}

// A downloaded file, decoded only as far as the square needs. Runs on a worker thread.
QImage decodeFile(const QString& path, qreal pixelRatio)
{
    QFile file(path);
    // An unreadable file gives a null image, so the row keeps its placeholder.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const int side = thumbnailSide(pixelRatio);
    return roundedThumbnail(ZarnKit::ImagePipeline::decode(file.readAll(), QSize(side, side)), pixelRatio);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this, `QLabel` guesses the format and could render a text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // `pointSizeF` is -1 for a font sized in pixels, hence the fallback to 9 points. A base of 13
    // points gives 11.05.
    font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * 0.85 : 9);
    return font;
}

}  // namespace

WallpaperHistoryRow::WallpaperHistoryRow(WallpaperHistoryEntry entry, bool isApplyingAny, bool isApplyingThis,
                                         std::function<void()> onSetAsWallpaper, QWidget* parent)
    : QFrame(parent),
      entry_(std::move(entry)),
      isApplyingAny_(isApplyingAny),
      isApplyingThis_(isApplyingThis),
      onSetAsWallpaper_(std::move(onSetAsWallpaper))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(12);

    thumbnailLabel_ = plainLabel(QString(), this);
    thumbnailLabel_->setObjectName(QStringLiteral("thumbnail"));
    thumbnailLabel_->setFixedSize(kThumbnailSize, kThumbnailSize);
    layout->addWidget(thumbnailLabel_, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = plainLabel(titleLine(entry_), this);
    title->setObjectName(QStringLiteral("title"));
    text->addWidget(title);

    //: Second line of a history row; %1 is the wallpaper's id.
    auto* id = plainLabel(tr("Wallpaper ID: %1").arg(entry_.wallpaperID()), this);
    id->setObjectName(QStringLiteral("wallpaperID"));
    id->setFont(captionFont(font()));
    id->setForegroundRole(QPalette::PlaceholderText);
    text->addWidget(id);

    // The line exists only when at least one display failed. It is built once, as the row never
    // changes its entry.
    if (entry_.failedDisplayCount() >= 1) {
        //: %1 is the number of displays that did not take the picture.
        auto* failed = plainLabel(tr("Failed on %1 display(s).").arg(entry_.failedDisplayCount()), this);
        failed->setObjectName(QStringLiteral("failure"));
        failed->setFont(captionFont(font()));
        QPalette red = failed->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        failed->setPalette(red);
        text->addWidget(failed);
    }
    layout->addLayout(text);
    layout->addStretch(1);

    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("setAsWallpaper"));
    button_->setFixedWidth(kButtonWidth);
    button_->setFont(captionFont(font()));
    progress_ = new QProgressBar(button_);
    progress_->setRange(0, 0);  // indeterminate
    progress_->setTextVisible(false);
    progress_->setFixedSize(kButtonWidth - 24, 6);
    // A layout on the button itself keeps the bar centred in the place of the text, which
    // `updateButton` empties while the bar shows.
    auto* centred = new QHBoxLayout(button_);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(progress_, 0, Qt::AlignCenter);
    connect(button_, &QPushButton::clicked, this, [this] {
        // An empty `std::function` would throw when called, so a row without a callback ignores
        // the click.
        if (onSetAsWallpaper_) onSetAsWallpaper_();
    });
    layout->addWidget(button_, 0, Qt::AlignVCenter);
    updateButton();

    // The placeholder goes up first, so the row has its final look and size while the picture
    // loads. The returned task is not awaited: the coroutine carries on by itself and reports
    // through `thumbnailFinished`.
    showThumbnail();
    if (const std::optional<QUrl> url = thumbnailURL(entry_)) loadThumbnail(*url);
}

void WallpaperHistoryRow::setApplyingAny(bool applying)
{
    // An unchanged value returns early, so the signal marks real changes and the button is not
    // redrawn for nothing.
    if (isApplyingAny_ == applying) return;
    isApplyingAny_ = applying;
    updateButton();
    emit isApplyingAnyChanged(applying);
}

void WallpaperHistoryRow::setApplyingThis(bool applying)
{
    if (isApplyingThis_ == applying) return;
    isApplyingThis_ = applying;
    updateButton();
    emit isApplyingThisChanged(applying);
}

// Text and bar follow this row's flag, while the enabled state follows the flag for all rows.
// While another row is being applied, this one keeps its text but cannot be clicked.
void WallpaperHistoryRow::updateButton()
{
    //: The button of a history row that sets its wallpaper again.
    button_->setText(isApplyingThis_ ? QString() : tr("Set as Wallpaper"));
    progress_->setVisible(isApplyingThis_);
    button_->setEnabled(!isApplyingAny_);
}

std::optional<QUrl> WallpaperHistoryRow::thumbnailURL(const WallpaperHistoryEntry& entry)
{
    // A file already on disk wins, which avoids the network and works even when the entry's
    // address would be refused below.
    if (std::optional<QUrl> cached = ZarnKit::WallpaperDownloadService::cachedFileURL(entry.wallpaperID(), entry.imageUrl()))
        return cached;
    const QUrl remote(entry.imageUrl(), QUrl::StrictMode);
    const QString scheme = remote.scheme();
    if (!remote.isValid() || remote.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return std::nullopt;
    return remote;
}

QString WallpaperHistoryRow::titleLine(const WallpaperHistoryEntry& entry)
{
    //: Title line of a history row whose change named no source.
    const QString source = entry.source() ? ZarnKit::title(*entry.source()) : tr("Selected Wallpaper");
    const QString trigger = entry.trigger() == WallpaperChangeTrigger::automatic
                                //: How the change was started: by the schedule.
                                ? tr("Automatic")
                                //: How the change was started: by the user.
                                : tr("Manual");
    using Style = DateStyleText::Style;
    const QString date = DateStyleText::format(entry.date(), Style::abbreviated, Style::shortened);
    const QString separator = QStringLiteral(" \u00B7 ");
    return source + separator + trigger + separator + date;
}

// Takes the URL by value, because the caller's copy is gone after the first suspension and a
// reference would dangle.
QCoro::Task<> WallpaperHistoryRow::loadThumbnail(QUrl url)
{
    QPointer<WallpaperHistoryRow> self(this);
    // Read before the first `co_await`, while the row surely exists. The worker gets the number as
    // a copy and never touches the widget.
    const qreal pixelRatio = devicePixelRatioF();
    isLoadingThumbnail_ = true;

    QImage image;
    if (url.isLocalFile()) {
        QCoro::Task<QImage> decoding =
            Platform::runOnWorker([path = url.toLocalFile(), pixelRatio] { return decodeFile(path, pixelRatio); });
        image = co_await std::move(decoding);
    } else {
        // The process's image pipeline: its caches are shared with every screen.
        const int side = thumbnailSide(pixelRatio);
        const ZarnKit::ZarnRemoteResource resource(url);
        QImage picture;
        try {
            QCoro::Task<QImage> retrieval = ZarnKit::ImagePipeline::shared().retrieveImage(resource, QSize(side, side));
            picture = co_await std::move(retrieval);
        } catch (...) {
            // The placeholder stays; the failure is not the row's to report.
        }
        // Skips the scaling when the row is gone, as nobody would show the result.
        if (self) image = roundedThumbnail(picture, pixelRatio);
    }
    if (!self) co_return;  // the row was closed meanwhile

    // The state is complete before the signal, so a listener finds loading over and the picture in
    // place. The signal also follows a failed load, with `thumbnail_` null.
    isLoadingThumbnail_ = false;
    thumbnail_ = std::move(image);
    showThumbnail();
    emit thumbnailFinished();
}

void WallpaperHistoryRow::showThumbnail()
{
    // Read afresh at each call, as the row may have moved to another screen since the image was
    // made. Drawing into a logical rectangle scales an image made for the earlier ratio.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(kThumbnailSize, kThumbnailSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (thumbnail_.isNull())
        painter.fillPath(roundedSquare(kThumbnailSize, kThumbnailRadius), quaternaryColor(palette()));
    else
        painter.drawImage(QRectF(0, 0, kThumbnailSize, kThumbnailSize), thumbnail_);
    painter.end();
    thumbnailLabel_->setPixmap(pixmap);
}

void WallpaperHistoryRow::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), kHistoryRowRadius, kHistoryRowRadius);
    painter.fillPath(background, quaternaryColor(palette(), 0.3));
    // Ended before the base class paints, because a widget can have only one active painter at a
    // time.
    painter.end();
    QFrame::paintEvent(event);
}

}  // namespace Zarn

#include "moc_WallpaperHistoryRow.cpp"
