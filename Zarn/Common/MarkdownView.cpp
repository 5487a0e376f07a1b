#include "MarkdownView.h"

#include "MarkdownRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace Zarn {

namespace {

// A document that loads images from the program's resources and nothing
// else. QTextDocument's own fallback would read files, relative paths and
// data: addresses by itself whenever the widget declines, so the document
// is where the line is drawn.
class ResourceOnlyDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type != QTextDocument::ImageResource || name.scheme() != QStringLiteral("qrc")) return {};
        QFile file(u':' + name.path());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }
};

}  // namespace

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent)
{
    setDocument(new ResourceOnlyDocument(this));
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (linkHandler_) linkHandler_(url);
    });
    render();
}

void MarkdownView::setMarkdownText(const QString& markdown)
{
    markdown_ = markdown;
    html_ = MarkdownRenderer::html(markdown);
    render();
}

void MarkdownView::setTheme(const MarkdownTheme& theme)
{
    if (theme_ == theme) return;
    theme_ = theme;
    render();
}

void MarkdownView::render()
{
    rendering_ = true;
    QPalette colours = palette();
    const QPalette& source = parentWidget() ? parentWidget()->palette() : colours;
    colours.setColor(QPalette::Text, theme_.text.foreground ? theme_.text.foreground->resolve(source)
                                                            : source.color(QPalette::WindowText));
    colours.setColor(QPalette::Base, theme_.text.background ? theme_.text.background->resolve(source)
                                                            : QColor(Qt::transparent));
    colours.setColor(QPalette::Link, theme_.link.foreground ? theme_.link.foreground->resolve(source)
                                                            : source.color(QPalette::Link));
    setPalette(colours);
    viewport()->setAutoFillBackground(colours.color(QPalette::Base).alpha() != 0);
    document()->setDefaultFont(theme_.bodyFont());
    document()->setDefaultStyleSheet(theme_.styleSheet(source));
    setHtml(html_);
    applyHeadingStyles();
    rendering_ = false;
    updateGeometry();
}

// Headings take their style as character formats, so a heading's background
// lies behind its words rather than across the whole line.
void MarkdownView::applyHeadingStyles()
{
    const QPalette source = parentWidget() ? parentWidget()->palette() : palette();
    const qreal body = theme_.bodySize();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level <= 0) continue;
        const MarkdownStyle& style = theme_.heading(level);
        QTextCharFormat format;
        // The HTML import sizes headings by a relative adjustment, which
        // would win over a size of our own.
        format.setProperty(QTextFormat::FontSizeAdjustment, 0);
        format.setProperty(QTextFormat::FontPixelSize,
                           qRound(style.fontSize ? *style.fontSize : body * style.fontScale.value_or(1)));
        format.setFontWeight(style.fontWeight.value_or(400));
        if (style.foreground) format.setForeground(style.foreground->resolve(source));
        if (style.background) format.setBackground(style.background->resolve(source));
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
}

int MarkdownView::heightForWidth(int width) const
{
    const std::unique_ptr<QTextDocument> measured(document()->clone());
    const QMargins margins = contentsMargins() + viewportMargins();
    measured->setTextWidth(std::max(1, width - margins.left() - margins.right()));
    return int(std::ceil(measured->size().height())) + margins.top() + margins.bottom();
}

QSize MarkdownView::sizeHint() const
{
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize MarkdownView::minimumSizeHint() const
{
    return {0, 0};
}

void MarkdownView::doSetSource(const QUrl&, QTextDocument::ResourceType) {}

void MarkdownView::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    // A palette change of the window recolours the roles the theme names.
    if (event->type() == QEvent::ParentChange || (event->type() == QEvent::PaletteChange && !rendering_)) render();
}

void MarkdownView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    updateGeometry();
}

}  // namespace Zarn
