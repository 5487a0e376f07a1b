#pragma once

#include "MarkdownTheme.h"

#include <QTextBrowser>
#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace Zarn {

struct MarkdownBuild;

// Shows Markdown (MarkdownRenderer's safe HTML) read-only under a theme. It
// never opens a link itself: every activated link, by mouse or keyboard, goes
// to the link handler, which decides; without one nothing happens. It loads
// no file, no address and no relative path: only images among the program's
// resources. As tall as its text at the width it was laid out at (every
// width reads that height until its own layout shows), with no scroll bars
// of its own, so that several stand in one scrolling column.
//
// The text is outside text: it shows without its control characters, within
// MarkdownBounds. Every text is bounded, parsed, built and laid out on one of
// the views' own worker threads (renderedChanged() tells when it shows), and
// so is each new width of it, so that the window never waits for it: until
// then the view keeps what it showed at the earlier width. A newer text, look
// or width stops that build, and so do the view's end and the program's quit
// (abandonBuilds()), within a step or a block's layout.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    using LinkHandler = std::function<void(const QUrl& url)>;

    explicit MarkdownView(QWidget* parent = nullptr);
    ~MarkdownView() override;

    void setMarkdownText(const QString& markdown);
    const QString& markdownText() const { return markdown_; }
    // The HTML that the view shows.
    const QString& renderedHtml() const { return html_; }
    // Whether the text's document is still being built (the empty text's
    // never is).
    bool isRendering() const { return pending_ != nullptr; }

    void setTheme(const MarkdownTheme& theme);
    const MarkdownTheme& theme() const { return theme_; }

    void setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }

    // The threads that build the views' documents, shared by every view: a
    // few of their own, so that pictures being checked on Qt's global pool
    // never hold a text back, nor a text the pictures.
    static QThreadPool& builders();
    // Stops every build under way at its next step (a quit does it): those
    // views show nothing more of their text and report renderingAbandoned().
    static void abandonBuilds();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void renderedChanged();
    void renderingAbandoned();

protected:
    // The text comes from setMarkdownText only; no source is ever loaded.
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:

    void render();
    void cancelBuild();
    void wrapAt(int width);
    void applyColours();
    void install(MarkdownBuild& built);

    QString markdown_;
    QString shown_;  // markdown_ without its control characters
    QString html_;
    MarkdownTheme theme_ = MarkdownTheme::document();
    LinkHandler linkHandler_;
    bool rendering_ = false;
    int builtHeight_ = 0;                     // of the shown text at its wrap width
    QObject* pending_ = nullptr;              // the watcher of a build on a worker
    std::shared_ptr<std::atomic_bool> superseded_;  // that build's stop
    int buildWidth_ = 0;                      // the width the last build lays out at
};

}  // namespace Zarn
