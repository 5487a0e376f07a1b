#pragma once

#include "ReleaseNotesState.h"

#include "Zarn/Common/MarkdownTheme.h"
#include "Zarn/Navigation/ScreenContext.h"

#include <QList>
#include <QWidget>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace Zarn {

class MarkdownView;

// "What's New": for each of `versions` that has notes, a version badge over
// its notes. Its first appearance loads the notes and marks the release
// notes as shown; later appearances change nothing. Links go to the browser
// (http, https) or the mail program (mailto) through the context's link
// opener, directly: a `webView` sheet would only hand them to the browser
// here. Any other link is refused and logged. The close button stands only
// while the screen is the root of its stack and dismisses it.
class ReleaseNotesView : public QWidget {
    Q_OBJECT
public:
    ReleaseNotesView(QList<Platform::SemanticVersion> versions, ScreenContext context, QWidget* parent = nullptr,
                     const ReleaseNotes& source = ReleaseNotes::shared());

    // Built once, shared by every row: the document theme with body text at
    // 17 pt on no background of its own, strong text bold, and first-level
    // headings as yellow labels on a faint fill (the text engine cannot round
    // a heading's background as the version badge's capsule is).
    static const MarkdownTheme& theme();

    ReleaseNotesState& state() { return state_; }
    QScrollArea* content() const { return scroll_; }
    // Null until the notes are loaded; one per note, in order.
    QList<MarkdownView*> markdownViews() const { return markdownViews_; }
    QAbstractButton* closeButton() const { return closeButton_; }

    // What a link activated in the notes does.
    void openLink(const QUrl& url);

private:
    void rebuildRows();
    void updateCloseButton();

    QList<Platform::SemanticVersion> versions_;
    ScreenContext context_;
    const ReleaseNotes& source_;
    ReleaseNotesState state_;
    QScrollArea* scroll_;
    QVBoxLayout* rows_;
    QList<MarkdownView*> markdownViews_;
    QAbstractButton* closeButton_;
};

}  // namespace Zarn
