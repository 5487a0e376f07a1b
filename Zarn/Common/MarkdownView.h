#pragma once

#include "MarkdownTheme.h"

#include <QTextBrowser>
#include <QUrl>

#include <functional>

namespace Zarn {

// Shows Markdown (MarkdownRenderer's safe HTML) read-only under a theme. It
// never opens a link itself: every activated link, by mouse or keyboard, goes
// to the link handler, which decides; without one nothing happens. It loads
// no file, no address and no relative path: only images among the program's
// resources. As tall as its text for its width, with no scroll bars of its
// own, so that several stand in one scrolling column.
class MarkdownView : public QTextBrowser {
    Q_OBJECT
public:
    using LinkHandler = std::function<void(const QUrl& url)>;

    explicit MarkdownView(QWidget* parent = nullptr);

    void setMarkdownText(const QString& markdown);
    const QString& markdownText() const { return markdown_; }
    // The HTML that the view shows.
    const QString& renderedHtml() const { return html_; }

    void setTheme(const MarkdownTheme& theme);
    const MarkdownTheme& theme() const { return theme_; }

    void setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The text comes from setMarkdownText only; no source is ever loaded.
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void applyHeadingStyles();

    QString markdown_;
    QString html_;
    MarkdownTheme theme_ = MarkdownTheme::document();
    LinkHandler linkHandler_;
    bool rendering_ = false;
};

}  // namespace Zarn
