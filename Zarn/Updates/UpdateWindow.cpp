/*
 * Builds the common frame of the update dialogs and makes sure each one ends with a single
 * outcome. The constructor stacks texts, content and a button row, which derived windows fill
 * through the protected functions. A click, or a close with a dismissing answer, goes through
 * answer(), which retires the window and then runs the reply; retire() on its own ends the window
 * with no reply. Both check answered_, so the first to arrive wins and later ones do nothing.
 */
#include "UpdateWindow.h"

#include "UpdateWindowText.h"

#include "Zarn/Common/ForceColorScheme.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Zarn {

namespace {
constexpr int kPadding = 20;
constexpr int kSpacing = 12;
constexpr int kWidth = 440;
}  // namespace

UpdateWindow::UpdateWindow(const QString& objectName, QWidget* parent) : QDialog(parent)
{
    setObjectName(objectName);
    //: Title of every window of the updater.
    setWindowTitle(tr("Software Update"));
    forceColorScheme(this, ColorScheme::dark);
    setMinimumWidth(kWidth);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // With kSpacing at 12 this gives 18 pixels between the zones, against 6 between the lines of
    // text.
    outer->setSpacing(kSpacing * 3 / 2);
    texts_ = new QVBoxLayout;
    texts_->setSpacing(kSpacing / 2);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("update.heading"));
    heading_->setTextFormat(Qt::PlainText);
    heading_->setWordWrap(true);
    heading_->setFont(ZarnUI::font(ZarnUI::TextStyle::headline));
    texts_->addWidget(heading_);
    outer->addLayout(texts_);
    content_ = new QVBoxLayout;
    content_->setSpacing(kSpacing);
    outer->addLayout(content_);
    // Room a taller window gives goes above the buttons.
    outer->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kSpacing / 2);
    leadingButtons_ = new QHBoxLayout;
    trailingButtons_ = new QHBoxLayout;
    buttons->addLayout(leadingButtons_);
    // The stretch holds the two groups at opposite ends of the row; within a group, buttons stand
    // in the order they were added.
    buttons->addStretch(1);
    buttons->addLayout(trailingButtons_);
    outer->addLayout(buttons);
}

QLabel* UpdateWindow::setHeading(const QString& text)
{
    heading_->setText(text);
    return heading_;
}

QLabel* UpdateWindow::addMessage(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("update.message"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts_->addWidget(label);
    return label;
}

void UpdateWindow::addReason(const QString& reason)
{
    if (reason.isEmpty()) return;
    // addMessage() has already named the label as a message; the name is replaced so that a reason
    // can be found on its own.
    addMessage(shownUpdateText(reason))->setObjectName(QStringLiteral("update.reason"));
}

QLabel* UpdateWindow::makeSecondaryLabel(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette secondary = label->palette();
    secondary.setColor(QPalette::WindowText, ZarnUI::color(ZarnUI::SystemColor::secondary, secondary));
    label->setPalette(secondary);
    return label;
}

void UpdateWindow::addContent(QWidget* widget) { content_->addWidget(widget); }

QPushButton* UpdateWindow::addButton(const QString& text, const QString& objectName, std::function<void()> reply,
                                     ButtonPlace place)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    // Only the one made default answers Return.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, reply = std::move(reply)] { answer(reply); });
    (place == ButtonPlace::leading ? leadingButtons_ : trailingButtons_)->addWidget(button);
    return button;
}

void UpdateWindow::answer(const std::function<void()>& reply)
{
    if (answered_) return;
    // Copied first: the reply may show the next window.
    const std::function<void()> run = reply;
    // Retiring comes before the reply: a reply that presents the next window needs this one's
    // place already reported, and its second retire() then stops at answered_.
    retire();
    if (run) run();
}

void UpdateWindow::retire()
{
    if (answered_) return;
    // Set before the signal and hide(), so that anything they set off which comes back here
    // returns at once.
    answered_ = true;
    // Sent while the window is still where the user left it; UpdateWindows centres the next window
    // there.
    emit retired(geometry());
    hide();
    // Deferred, because this can run inside the click handler of one of the window's own buttons.
    deleteLater();
}

void UpdateWindow::reject()
{
    // Closing counts as the dismissing answer, and answer() already hides the window, so the base
    // class is needed only when there is nothing to answer.
    if (!answered_ && dismissAnswer_) {
        answer(dismissAnswer_);
        return;
    }
    QDialog::reject();
}

}  // namespace Zarn

#include "moc_UpdateWindow.cpp"
