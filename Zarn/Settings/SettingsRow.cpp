/*
 * Builds a settings row as a button that paints nothing itself: its child content supplies the
 * look, while the row takes the clicks. The button's down state switches an opacity effect on that
 * content. The trailing detail is a widget of its own, which recolours its text and redraws its
 * chevron when the palette or screen changes.
 */
#include "SettingsRow.h"

#include "ElidedLabel.h"
#include "SettingsIcon.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QEvent>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace Zarn {

SettingsRowDetail::SettingsRowDetail(const QString& text, bool showsChevron, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // However long, the text never widens the row: it is cut with "…".
    text_ = new ElidedLabel(QString(), this);
    text_->setObjectName(QStringLiteral("detailText"));
    // Inside a row (a button) a label would draw with ButtonText.
    text_->setForegroundRole(QPalette::WindowText);
    layout->addWidget(text_, 0, Qt::AlignVCenter);
    if (showsChevron) {
        chevron_ = new QLabel(this);
        chevron_->setObjectName(QStringLiteral("chevron"));
        layout->addWidget(chevron_, 0, Qt::AlignVCenter);
    }
    setText(text);
    // Comes after the chevron is made, since render skips a missing one.
    render();
}

QString SettingsRowDetail::text() const { return text_->text(); }

void SettingsRowDetail::setText(const QString& text)
{
    text_->setText(text);
    // A hidden label takes no room in the layout, so the chevron then stands alone without a gap
    // before it.
    text_->setVisible(!text.isEmpty());
}

void SettingsRowDetail::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ScreenChangeInternal) render();
}

void SettingsRowDetail::render()
{
    // Reads this widget's palette but writes only the label's. Setting its own palette here would
    // raise PaletteChange and run render again.
    QPalette secondary = text_->palette();
    secondary.setColor(QPalette::WindowText, ZarnUI::color(ZarnUI::SystemColor::secondary, palette()));
    text_->setPalette(secondary);
    if (!chevron_) return;
    // QFontInfo gives the size in pixels even for a font set in points, so the chevron matches the
    // caption text.
    const int side = QFontInfo(ZarnUI::font(ZarnUI::TextStyle::caption, font())).pixelSize();
    chevron_->setPixmap(ZarnUI::SystemSymbol::pixmap(QStringLiteral("chevron.right"), side,
                                                     ZarnUI::color(ZarnUI::SystemColor::tertiary, palette()),
                                                     devicePixelRatioF()));
}

SettingsRow::SettingsRow(QWidget* icon, QWidget* title, QWidget* detail, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    // Creating the child already sends this row an event while pressedLook_ is still null, which
    // event() checks for.
    content_ = new SettingsRowContent(icon, title, detail, this);
    pressedLook_ = new QGraphicsOpacityEffect(content_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(kIconSide);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);

    pressedLook_->setOpacity(kPressedOpacity);
    // The opacity is set once and the effect merely switched on and off; disabled, it leaves the
    // content fully opaque.
    pressedLook_->setEnabled(false);
    content_->setGraphicsEffect(pressedLook_);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* part : content_->findChildren<QWidget*>()) part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty function is left unconnected, because calling it would throw.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// The icon and title are created without a parent; the content adopts them.
SettingsRow::SettingsRow(const QString& systemSymbol, const QString& title, QWidget* detail, std::function<void()> action,
                         QWidget* parent)
    : SettingsRow(new SettingsIcon(systemSymbol), plainTextLabel(title), detail, std::move(action), parent)
{
}

// The effect reports 0.65 even while disabled, so its enabled flag decides: 1.0 at rest, 0.65 when
// pressed.
qreal SettingsRow::contentOpacity() const { return pressedLook_->isEnabled() ? pressedLook_->opacity() : 1.0; }

// Raises the height alone: a content hint of 120 by 18 becomes 120 by 22.
QSize SettingsRow::sizeHint() const { return content_->sizeHint().expandedTo(QSize(0, kIconSide)); }

QSize SettingsRow::minimumSizeHint() const { return content_->minimumSizeHint().expandedTo(QSize(0, kIconSide)); }

void SettingsRow::paintEvent(QPaintEvent*)
{
    // No bezel, colour or background: the parts draw themselves.
}

bool SettingsRow::event(QEvent* event)
{
    // The base class goes first, so isDown() already reflects this event.
    const bool handled = QAbstractButton::event(event);
    // Follows the button's own down state, which also ends when the pointer
    // is dragged off the row.
    if (pressedLook_ && pressedLook_->isEnabled() != isDown()) pressedLook_->setEnabled(isDown());
    return handled;
}

QWidget* settingsRowDetail(const QString& text, bool showsChevron, QWidget* parent)
{
    return new SettingsRowDetail(text, showsChevron, parent);
}

}  // namespace Zarn

#include "moc_SettingsRow.cpp"
