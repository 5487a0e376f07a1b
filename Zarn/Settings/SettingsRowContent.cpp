/*
 * Lays out a settings row's icon, title and detail in one line and adopts the widgets it is given.
 */
#include "SettingsRowContent.h"

#include <QHBoxLayout>
#include <QLabel>

namespace Zarn {

SettingsRowContent::SettingsRowContent(QWidget* icon, QWidget* title, QWidget* detail, QWidget* parent)
    : QWidget(parent), title_(title), detail_(detail)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(kIconSide);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    // With an icon the title starts at 34 (22 for the frame plus 12 of spacing); without one it
    // starts at the edge.
    if (icon) {
        // A fixed frame, so the titles of all rows start at the same place
        // whatever the symbol's size.
        iconFrame_ = new QWidget(this);
        iconFrame_->setObjectName(QStringLiteral("iconFrame"));
        iconFrame_->setFixedSize(kIconSide, kIconSide);
        auto* iconLayout = new QHBoxLayout(iconFrame_);
        iconLayout->setContentsMargins(0, 0, 0, 0);
        iconLayout->addWidget(icon, 0, Qt::AlignCenter);
        layout->addWidget(iconFrame_, 0, Qt::AlignVCenter);
    }
    title_->setParent(this);
    // Replaces only the horizontal policy. With stretch 1 against 0 for its neighbours, the title
    // takes the free width and pushes the detail to the far end.
    title_->setSizePolicy(QSizePolicy::Expanding, title_->sizePolicy().verticalPolicy());
    layout->addWidget(title_, 1, Qt::AlignVCenter);
    if (detail_) layout->addWidget(detail_, 0, Qt::AlignVCenter);
}

QLabel* plainTextLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise detect rich text by itself; this way markup in a title shows as
    // typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace Zarn

#include "moc_SettingsRowContent.cpp"
