/*
 * Builds an empty screen in the constructor and fills it on first appearance. Loading makes the
 * state emit notesChanged once per note found, and each signal rebuilds all rows from the state,
 * so three notes cost 1 + 2 + 3 = 6 row builds. Once loading is done the releases are marked as
 * shown. The close button follows the navigation path on its own, apart from the notes.
 */
#include "ReleaseNotesView.h"

#include "PendingReleaseNotes.h"
#include "VersionBadge.h"

#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Common/MarkdownView.h"
#include "Zarn/Common/NavigationButton.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Navigation/ScreenTitle.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Zarn {

namespace {
constexpr int kReleaseRowSpacing = 32;
constexpr int kNoteSpacing = 16;
constexpr int kPadding = 20;
constexpr int kExtraBottomPadding = 16;
}  // namespace

const MarkdownTheme& ReleaseNotesView::theme()
{
    static const MarkdownTheme theme = [] {
        MarkdownTheme theme = MarkdownTheme::document();
        theme.text = {.fontSize = 17, .background = MarkdownColor::clear()};
        theme.strong = {.fontWeight = 700};
        theme.heading1 = {.fontWeight = 400,
                          .foreground = MarkdownColor::fixed(VersionBadge::yellow()),
                          .background = MarkdownColor::fixed(QColor(0x78, 0x78, 0x80, 0x33))};
        return theme;
    }();
    return theme;
}

// The source is kept by reference here and in the state, so it must outlive the screen; the shared
// default lives until the program ends.
ReleaseNotesView::ReleaseNotesView(QList<Platform::SemanticVersion> versions, ScreenContext context, QWidget* parent,
                                   const ReleaseNotes& source)
    : QWidget(parent), versions_(std::move(versions)), context_(std::move(context)), source_(source), state_(source)
{
    //: Title of the release notes screen.
    setWindowTitle(tr("What's New"));

    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    // Reads the window title at this moment, so it has to be set before this call.
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    // "The default background": the button's own circle.
    auto* close = new NavigationButton(QStringLiteral("xmark"), QBrush(), [this] { context_.dismiss(); }, this);
    close->setObjectName(QStringLiteral("releaseNotes.close"));
    //: Accessible name of the button that closes the release notes.
    close->setAccessibleName(tr("Close"));
    closeButton_ = close;
    toolbar->addWidget(closeButton_);
    outer->addLayout(toolbar);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("releaseNotes.content"));
    // The content widget follows the viewport's width, so it can be laid out to fit without the
    // horizontal scroll bar, which is switched off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    // The bottom margin comes to 20 + 16 = 36, leaving extra room after the last note.
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding + kExtraBottomPadding);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(kReleaseRowSpacing);
    // The rows sit in a layout of their own so that rebuildRows can empty it completely without
    // taking the stretch that holds them at the top.
    column->addLayout(rows_);
    column->addStretch(1);
    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);

    // Connected before anything is loaded; the state does not repeat its signals, so a later
    // connection would miss rows.
    connect(&state_, &ReleaseNotesState::notesChanged, this, &ReleaseNotesView::rebuildRows);
    if (NavigationState* navigation = context_.navigationState)
        connect(navigation, &NavigationState::pathChanged, this, &ReleaseNotesView::updateCloseButton);
    // The signal reports only later path changes, so the starting visibility is set by hand.
    updateCloseButton();
    onFirstAppear(this, [this] {
        state_.load(versions_);
        // Marks every release of the source, not just versions_, so releases that were skipped or
        // not asked for do not come back as pending.
        setReleaseNotesShown(source_.allReleases());
    });
}

void ReleaseNotesView::openLink(const QUrl& url)
{
    // Only http, https and mailto leave the program; the opener logs the rest.
    if (context_.linkOpener) context_.linkOpener->open(url, true);
}

void ReleaseNotesView::updateCloseButton()
{
    const NavigationState* navigation = context_.navigationState;
    // Without a navigation state, or once it has been destroyed, the screen counts as a root and
    // keeps its close button.
    closeButton_->setVisible(!navigation || navigation->path().isEmpty());
}

void ReleaseNotesView::rebuildRows()
{
    // takeAt hands over the layout item, and deleting an item does not delete its widget, so both
    // are deleted. The Markdown views go with their rows, leaving markdownViews_ dangling until it
    // is cleared just below.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    markdownViews_.clear();
    QWidget* content = scroll_->widget();
    for (const ReleaseNotesState::ReleaseNote& note : state_.notes()) {
        auto* row = new QWidget(content);
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kNoteSpacing);
        // The alignment keeps the badge at the left edge at its own width instead of having it
        // placed across the column.
        layout->addWidget(new VersionBadge(note.version.toString(), row), 0, Qt::AlignLeft);
        auto* markdown = new MarkdownView(row);
        markdown->setTheme(theme());
        markdown->setLinkHandler([this](const QUrl& url) { openLink(url); });
        markdown->setMarkdownText(note.content);
        layout->addWidget(markdown);
        markdownViews_ << markdown;
        rows_->addWidget(row);
    }
}

}  // namespace Zarn

#include "moc_ReleaseNotesView.cpp"
