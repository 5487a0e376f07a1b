/*
 * Builds a toolbar button from two labels in a row, an image and a text, and runs the supplied
 * callback when clicked. The button paints nothing itself; its size comes from the row layout.
 */
#include "RandomTagButton.h"

#include "Zarn/Common/ServerText.h"

#include "Zarn/Shell/ImageResource.h"

#include "ZarnUI/Style/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

namespace Zarn {

RandomTagButton::RandomTagButton(std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), onTap_(std::move(onTap)), image_(new QLabel(this)), text_(new QLabel(this))
{
    //: Toolbar button of the tag library: opens a random tag.
    setText(tr("Random"));
    setAccessibleName(text());
    setFont(ZarnUI::font(ZarnUI::TextStyle::subheadline, font()));
    setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    row->setSpacing(kSpacing);
    // The fixed size keeps the text in place even when there is no artwork to show.
    image_->setFixedSize(kImageSide, kImageSide);
    image_->setAlignment(Qt::AlignCenter);
    text_->setTextFormat(Qt::PlainText);
    text_->setText(shownServerLabel(text()));
    row->addWidget(image_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // The labels cover the button, so mouse events are made to pass through them to the button
    // beneath.
    for (QLabel* part : {image_, text_}) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    renderImage();

    connect(this, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a button without an action ignores the
        // click.
        if (onTap_) onTap_();
    });
}

QSize RandomTagButton::sizeHint() const { return layout()->sizeHint(); }

void RandomTagButton::paintEvent(QPaintEvent*)
{
    // Plain: the image and the text draw themselves, on whatever is behind.
}

void RandomTagButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::ScreenChangeInternal) renderImage();
}

void RandomTagButton::renderImage()
{
    // Fitted to 16 × 16 with its aspect ratio kept, sharp at the screen's scale.
    const qreal ratio = devicePixelRatioF();
    const QImage artwork = ImageResource::shortcuts().image();
    if (artwork.isNull()) return;
    // Scaled in device pixels: at a ratio of 2 the artwork is fitted into 32 × 32.
    QPixmap pixmap = QPixmap::fromImage(artwork.scaled(QSize(kImageSide, kImageSide) * ratio, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation));
    // Tells Qt that those 32 pixels span 16 logical ones; without it the pixmap would be too large
    // for the label.
    pixmap.setDevicePixelRatio(ratio);
    image_->setPixmap(pixmap);
}

}  // namespace Zarn

#include "moc_RandomTagButton.cpp"
