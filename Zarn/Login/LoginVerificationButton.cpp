/*
 * Draws a white capsule whose label, spinner and enabled state follow one loading flag.
 * setLoading() changes them together and then tells listeners. The capsule is the widget's
 * contents rectangle, so the margins given at construction count towards the widget's size but are
 * neither painted nor clickable.
 */
#include "LoginVerificationButton.h"

#include "CircularProgressIndicator.h"
#include "LoginLabels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace Zarn {

// title(false) is the static method, so it can be called before the object is constructed.
LoginVerificationButton::LoginVerificationButton(QWidget* parent)
    : LoginVerificationButton(title(false), QMargins(20, 46, 20, 0), parent)
{
}

LoginVerificationButton::LoginVerificationButton(QString title, const QMargins& margins, QWidget* parent)
    : QAbstractButton(parent), title_(std::move(title))
{
    setContentsMargins(margins);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The stretches on both sides centre the spinner and label as a pair, or the label alone while
    // the spinner is hidden.
    layout->addStretch(1);
    progress_ = new CircularProgressIndicator(Qt::black, this);
    label_ = loginLabel(title_, 18, QFont::Medium, QColor(Qt::black), this);
    for (QWidget* part : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(label_)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(part, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    progress_->hide();
    setAccessibleName(label_->text());
    // With the default margins this is 56 + 46 + 0 = 102 pixels.
    setFixedHeight(sizeHint().height());
}

void LoginVerificationButton::setLoading(bool loading)
{
    if (loading == isLoading_) return;
    isLoading_ = loading;
    label_->setText(shownTitle());
    setAccessibleName(label_->text());
    progress_->setVisible(isLoading_);
    setEnabled(!isLoading_);
    update();
    // Emitted last, so listeners find the label, spinner and enabled state already updated.
    emit isLoadingChanged(isLoading_);
}

QString LoginVerificationButton::title(bool isLoading)
{
    //: The sign-in button while the code is requested.
    if (isLoading) return tr("Loading...");
    //: The sign-in button that asks for a one-time code.
    return tr("Send code");
}

QString LoginVerificationButton::shownTitle() const { return isLoading_ ? title(true) : title_; }

void LoginVerificationButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // fillOpacity() depends on the enabled state, so the capsule is repainted when that changes.
    if (event->type() == QEvent::EnabledChange) update();
}

// isVisible() would be false until the window is shown; isHidden() tells only whether the spinner
// itself was hidden.
bool LoginVerificationButton::showsProgress() const { return !progress_->isHidden(); }

QSize LoginVerificationButton::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The layout's hint leaves out the widget's own margins, so they are added here.
    return {layout()->sizeHint().width() + margins.left() + margins.right(), kHeight + margins.top() + margins.bottom()};
}

QRect LoginVerificationButton::capsule() const { return contentsRect(); }

// With a top margin of 46, a press at y = 20 misses the button. The test uses the plain rectangle,
// so the rounded corners count as inside.
bool LoginVerificationButton::hitButton(const QPoint& pos) const { return capsule().contains(pos); }

void LoginVerificationButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QRectF area = capsule();
    // The radius is half of kHeight, 56 / 2 = 28, which makes the ends semicircles; change both
    // together.
    shape.addRoundedRect(area, 28, 28);
    QColor fill = Qt::white;
    fill.setAlphaF(float(fillOpacity()));
    painter.fillPath(shape, fill);
    if (isDown()) painter.fillPath(shape, QColor(0, 0, 0, 30));
}

}  // namespace Zarn

#include "moc_LoginVerificationButton.cpp"
