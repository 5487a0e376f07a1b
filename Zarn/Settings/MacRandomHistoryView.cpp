/*
 * Shows the model's random history as a scrolling column of rows under a button that empties it. A
 * row click or a confirmed clear goes to the model or its store; the rows are not touched there,
 * but follow when the store's signal runs rebuildRows. Busy and error changes have lighter
 * handlers that update the existing widgets in place. The model is held by reference, so it has to
 * outlive the view.
 */
#include "MacRandomHistoryView.h"

#include "WallpaperHistoryRow.h"

#include "Zarn/Common/DialogLook.h"
#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Menu/WallpaperHistoryStore.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace Zarn {

using ZarnKit::WallpaperHistoryEntry;

namespace {

QPalette withRedText(QPalette palette)
{
    // A disabled control keeps the style's grey.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        // Labels draw with WindowText and push buttons with ButtonText; setting both lets one
        // helper serve the error label and the clear button.
        palette.setColor(group, QPalette::WindowText, Qt::red);
        palette.setColor(group, QPalette::ButtonText, Qt::red);
    }
    return palette;
}

}  // namespace

MacRandomHistoryView::MacRandomHistoryView(MacMenuBarModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    //: Title of the list of random wallpapers set before.
    setWindowTitle(tr("Random History"));

    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch(1);
    //: Toolbar button (destructive) that empties the random history.
    clearButton_ = new QPushButton(tr("Clear History"), this);
    clearButton_->setObjectName(QStringLiteral("clearHistory"));
    clearButton_->setPalette(withRedText(clearButton_->palette()));
    connect(clearButton_, &QPushButton::clicked, this, &MacRandomHistoryView::confirmClear);
    toolbar->addWidget(clearButton_);
    outer->addLayout(toolbar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    stack_ = new QVBoxLayout(content);
    stack_->setSpacing(12);

    emptyState_ = new QWidget(content);
    emptyState_->setObjectName(QStringLiteral("emptyState"));
    auto* empty = new QVBoxLayout(emptyState_);
    auto* icon = new QLabel(emptyState_);
    // The second argument is the fallback for an icon theme that lacks this icon.
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("document-open-recent"), style()->standardIcon(QStyle::SP_BrowserReload))
                        .pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    //: What the random history shows when it holds nothing.
    auto* emptyTitle = new QLabel(tr("No random history yet"), emptyState_);
    emptyTitle->setTextFormat(Qt::PlainText);
    emptyTitle->setAlignment(Qt::AlignCenter);
    QFont bigger = emptyTitle->font();
    bigger.setBold(true);
    // Scales the inherited size, so a 10-point font gives a 13-point title.
    bigger.setPointSizeF(bigger.pointSizeF() * 1.3);
    emptyTitle->setFont(bigger);
    empty->addWidget(emptyTitle);
    // The empty state, the error label and the stretch stay in the layout for good; rebuildRows
    // inserts the rows ahead of them.
    stack_->addWidget(emptyState_);

    errorLabel_ = new QLabel(content);
    errorLabel_->setObjectName(QStringLiteral("lastError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setPalette(withRedText(errorLabel_->palette()));
    stack_->addWidget(errorLabel_);
    // Takes up the spare height, so a short list stays at the top.
    stack_->addStretch(1);

    // The content already has its layout here, as QScrollArea requires: a layout added after this
    // call would leave it invisible.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    WallpaperHistoryStore& history = model_.history();
    connect(&history, &WallpaperHistoryStore::entriesChanged, this, &MacRandomHistoryView::rebuildRows);
    connect(&model_, &MacMenuBarModel::lastErrorChanged, this, &MacRandomHistoryView::updateError);
    connect(&model_, &MacMenuBarModel::applyingHistoryEntryIDChanged, this, &MacRandomHistoryView::updateBusyState);
    connect(&model_, &MacMenuBarModel::isApplyingChanged, this, &MacRandomHistoryView::updateBusyState);

    // The signals report later changes only, so the present state is read once here. rebuildRows
    // covers the busy state too.
    rebuildRows();
    updateError();
}

void MacRandomHistoryView::rebuildRows()
{
    // Deleting a row also takes it out of the layout, so index 0 is free for the new rows.
    for (WallpaperHistoryRow* row : std::as_const(rows_)) delete row;
    rows_.clear();

    const QList<WallpaperHistoryEntry> entries = model_.history().randomEntries();
    const bool busy = model_.isApplying();
    const std::optional<QUuid> applying = model_.applyingHistoryEntryID();
    int position = 0;
    for (const WallpaperHistoryEntry& entry : entries) {
        // The row's action holds a guarded pointer and its own copy of the entry, because the list
        // it came from is gone once this method returns.
        QPointer<MacMenuBarModel> model(&model_);
        // With no entry being applied the optional is empty and equals no id, so no row is marked.
        auto* row = new WallpaperHistoryRow(entry, busy, applying == entry.id(), [model, entry] {
            // Nobody waits for the change; the model's guard refuses a second one.
            if (model) model->applyHistoryEntry(entry);
        });
        // Keeps the store's order: three entries take indexes 0, 1 and 2, and the empty state
        // moves to 3.
        stack_->insertWidget(position++, row);
        rows_.push_back(row);
    }
    emptyState_->setVisible(entries.isEmpty());
    // Needed although the new rows already know the busy state: the clear button depends on the
    // new row count.
    updateBusyState();
}

void MacRandomHistoryView::updateBusyState()
{
    const bool busy = model_.isApplying();
    const std::optional<QUuid> applying = model_.applyingHistoryEntryID();
    for (WallpaperHistoryRow* row : std::as_const(rows_)) {
        row->setApplyingAny(busy);
        row->setApplyingThis(applying == row->entry().id());
    }
    clearButton_->setEnabled(!rows_.isEmpty() && !busy);
}

void MacRandomHistoryView::updateError()
{
    const std::optional<QString> error = model_.lastError();
    errorLabel_->setText(error.value_or(QString()));
    // Visibility follows the presence of an error, not its text; without one the label is emptied
    // and hidden.
    errorLabel_->setVisible(error.has_value());
}

void MacRandomHistoryView::confirmClear()
{
    // One question at a time. The box deletes itself on closing, which resets this QPointer to
    // null, so a later click can ask again.
    if (confirmation_) return;
    auto* box = new QMessageBox(this);
    matchParentLook(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Clear History"));
    box->setText(tr("Clear History"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* clear = box->addButton(tr("Clear History"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("confirmClear"));
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    // A button added by role has no standard result code, so the clicked button itself is
    // compared. Cancel and Escape both end as not confirmed.
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        const bool confirmed = box->clickedButton() == clear;
        // Lowered before the history is cleared, so listeners hear that the question has closed
        // before the entries change.
        setShowsClearConfirmation(false);
        if (!confirmed) return;
        model_.history().clearRandomHistory();
        ZarnKit::ZarnAnalytics::logMacClearRandomHistory();
    });
    confirmation_ = box;
    setShowsClearConfirmation(true);
    // Returns at once; the answer arrives through the finished handler above.
    box->open();
}

void MacRandomHistoryView::setShowsClearConfirmation(bool shows)
{
    if (showsClearConfirmation_ == shows) return;
    showsClearConfirmation_ = shows;
    emit showsClearConfirmationChanged(shows);
}

}  // namespace Zarn

#include "moc_MacRandomHistoryView.cpp"
