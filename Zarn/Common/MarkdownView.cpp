#include "MarkdownView.h"

#include "MarkdownBuild.h"
#include "ServerText.h"

#include "Platform/Log/LogRegistry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent>

#include <atomic>
#include <cstdlib>
#include <optional>

namespace Zarn {

namespace {

// Bumped by a quit: every build started before it stops at its next step.
std::atomic_int generation{0};

// Two texts build at once at most; a superseded build gives its thread back
// at its next step.
struct Builders : QThreadPool {
    Builders()
    {
        setMaxThreadCount(2);
        // A quit abandons the builds under way: none holds it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { MarkdownView::abandonBuilds(); });
        // A build lays text out with the application's fonts: it must end
        // while the application object still stands, not when this pool goes
        // at exit. Abandoned, it ends within a block's layout.
        qAddPostRoutine(&Builders::finish);
    }

    static void finish()
    {
        MarkdownView::abandonBuilds();
        QThreadPool& pool = MarkdownView::builders();
        pool.clear();
        if (pool.waitForDone(kQuitPatienceMs)) return;
        // A layout that does not end must neither hold the quit nor run on
        // past the application object: the settings and the log are written
        // by now, so the process leaves at once.
        Platform::LogRegistry::shared().flush();
        std::_Exit(EXIT_SUCCESS);
    }

    // How long a quit waits for an abandoned build.
    static constexpr int kQuitPatienceMs = 1000;
};

}  // namespace

QThreadPool& MarkdownView::builders()
{
    static Builders pool;
    return pool;
}

void MarkdownView::abandonBuilds()
{
    generation.fetch_add(1, std::memory_order_relaxed);
}

MarkdownView::MarkdownView(QWidget* parent) : QTextBrowser(parent)
{
    setDocument(new MarkdownDocument(this));
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    // The view wraps at the width its document was laid out at, and chooses
    // when a new width is laid out, and where.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    document()->setDocumentMargin(0);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (linkHandler_) linkHandler_(url);
    });
    render();
}

MarkdownView::~MarkdownView()
{
    cancelBuild();
}

void MarkdownView::setMarkdownText(const QString& markdown)
{
    markdown_ = markdown;
    shown_ = shownServerText(markdown);
    // The earlier text goes at once, whether or not the new one is ready.
    html_.clear();
    MarkdownBuild cleared{{}, BuiltDocument(new MarkdownDocument), lineWrapColumnOrWidth()};
    install(cleared);
    render();
}

void MarkdownView::setTheme(const MarkdownTheme& theme)
{
    if (theme_ == theme) return;
    theme_ = theme;
    render();
}

void MarkdownView::applyColours()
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
    rendering_ = false;
}

void MarkdownView::render()
{
    applyColours();
    const QPalette source = parentWidget() ? parentWidget()->palette() : palette();
    MarkdownDocumentLook look{theme_.bodyFont(), theme_.styleSheet(source), {}};
    const qreal body = theme_.bodySize();
    for (int level = 1; level < int(look.headings.size()); ++level) {
        const MarkdownStyle& style = theme_.heading(level);
        QTextCharFormat& format = look.headings[level];
        // The HTML import sizes headings by a relative adjustment, which
        // would win over a size of our own.
        format.setProperty(QTextFormat::FontSizeAdjustment, 0);
        format.setProperty(QTextFormat::FontPixelSize,
                           qRound(style.fontSize ? *style.fontSize : body * style.fontScale.value_or(1)));
        format.setFontWeight(style.fontWeight.value_or(400));
        if (style.foreground) format.setForeground(style.foreground->resolve(source));
        if (style.background) format.setBackground(style.background->resolve(source));
    }

    cancelBuild();
    buildWidth_ = viewport()->width();
    if (shown_.isEmpty()) {
        install(*MarkdownBuild::of(shown_, look, buildWidth_, thread(), [] { return false; }));
        return;
    }
    // A watcher on the views' own pool, not an awaited runOnWorker: a
    // superseded build is dropped by letting its watcher go, which an
    // awaited task cannot do.
    auto* watcher = new QFutureWatcher<std::shared_ptr<MarkdownBuild>>(this);
    auto superseded = std::make_shared<std::atomic_bool>(false);
    pending_ = watcher;
    superseded_ = superseded;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        pending_ = nullptr;
        superseded_.reset();
        watcher->deleteLater();
        if (const std::shared_ptr<MarkdownBuild> built = watcher->result())
            install(*built);
        else
            emit renderingAbandoned();
    });
    const int started = generation.load(std::memory_order_relaxed);
    const MarkdownBuild::Stop stop = [superseded, started] {
        return superseded->load(std::memory_order_relaxed) || generation.load(std::memory_order_relaxed) != started;
    };
    watcher->setFuture(QtConcurrent::run(&builders(), &MarkdownBuild::of, shown_, look, buildWidth_, thread(), stop));
}

// A newer text, look or width supersedes the build on the worker: it stops
// at its next step, and what it made is never shown.
void MarkdownView::cancelBuild()
{
    if (superseded_) superseded_->store(true, std::memory_order_relaxed);
    superseded_.reset();
    // The watcher is one of this view's children, and a superseding text or
    // width can come while Qt walks a copy of that list (showing the
    // children): it goes later, never to report.
    if (pending_) {
        QObject::disconnect(pending_, nullptr, this, nullptr);
        pending_->deleteLater();
    }
    pending_ = nullptr;
}

// Only the document changes hands here: parsing, building and laying out
// happened elsewhere. Qt lays the shown document out once more as it takes
// it, whole and at once (it sizes the scroll bars to it): what MarkdownBounds,
// MarkdownNesting and MarkdownWordBreaks let through keeps that short.
void MarkdownView::install(MarkdownBuild& built)
{
    html_ = built.html;
    builtHeight_ = built.height;
    QTextDocument* previous = document();
    MarkdownDocument* shown = built.shown.release();
    shown->setParent(this);
    std::optional<QTextDocument> blank;
    if (lineWrapColumnOrWidth() != built.width) {
        // Re-wrapping would lay out the leaving document at the new width.
        setDocument(&blank.emplace());
        setLineWrapColumnOrWidth(built.width);
    }
    setDocument(shown);
    // The leaving document goes in an event of its own: taking a long text
    // apart costs about as much as laying it out.
    if (previous != shown) previous->deleteLater();
    updateGeometry();
    emit renderedChanged();
}

// Each new width is built on a worker too; until it shows, the view keeps
// the earlier width's layout.
void MarkdownView::wrapAt(int width)
{
    if (width != (pending_ ? buildWidth_ : lineWrapColumnOrWidth())) render();
}

// The height of the shown text, at the width it was laid out at: the view
// lays out no other width itself.
int MarkdownView::heightForWidth(int) const
{
    const QMargins margins = contentsMargins() + viewportMargins();
    return builtHeight_ + margins.top() + margins.bottom();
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
    wrapAt(viewport()->width());
    updateGeometry();
}

}  // namespace Zarn

#include "moc_MarkdownView.cpp"
