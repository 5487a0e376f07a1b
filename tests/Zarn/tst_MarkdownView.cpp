// The Markdown view: cmark-gfm's safe HTML over the CommonMark example suite,
// the cases the program relies on, what the text engine then shows, and that
// nothing is loaded or opened behind the caller's back.
#include "Zarn/Common/ClusterBounds.h"
#include "Zarn/Common/MarkdownBounds.h"
#include "Zarn/Common/MarkdownBuild.h"
#include "Zarn/Common/MarkdownNesting.h"
#include "Zarn/Common/MarkdownParse.h"
#include "Zarn/Common/MarkdownRenderer.h"
#include "Zarn/Common/MarkdownView.h"
#include "Zarn/Common/MarkdownWordBreaks.h"

#include "MarkdownClick.h"
#include "NestedNotes.h"

#include "tests/support/GuardedTestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QThreadPool>
#include <QtTest>

using Zarn::ClusterBounds;
using Zarn::MarkdownBounds;
using Zarn::MarkdownBuild;
using Zarn::MarkdownNesting;
using Zarn::MarkdownParse;
using Zarn::MarkdownRenderer;
using Zarn::MarkdownView;
using Zarn::MarkdownWordBreaks;

namespace {

struct Example {
    int number = 0;
    QString section;
    QString markdown;
};

// The examples of the specification's text: fenced by a line of 32 backticks
// and " example", markdown and HTML split by a line holding one ".", with
// "→" standing for a tab.
QList<Example> readExamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString fence = QString(32, u'`');
    QList<Example> examples;
    QString section;
    enum { outside, markdown, html } state = outside;
    Example current;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (state == outside) {
            if (line.startsWith(u'#')) section = line.section(u' ', 1);
            if (line == fence + QStringLiteral(" example")) {
                current = {int(examples.size()) + 1, section, {}};
                state = markdown;
            }
        } else if (state == markdown) {
            if (line == QStringLiteral("."))
                state = html;
            else
                current.markdown += QString(line).replace(u'\u2192', u'\t') + u'\n';
        } else if (line == fence) {
            examples << current;
            state = outside;
        }
    }
    return examples;
}

// Columns of a table whose header the cell budget holds and whose first
// rows then pass it.
constexpr int kWide = int(MarkdownBounds::kMaxTableCells) * 2 / 3;

// `rows` table rows of four cells after a header, each naming its number.
QString table(int rows)
{
    QString text = QStringLiteral("| a | b | c | d |\n|---|---|---|---|\n");
    for (int row = 0; row < rows; ++row) text += QStringLiteral("| row%1 | www.example.com and some words of a longer note | b | c |\n").arg(row);
    return text;
}

// A `columns`-wide header, its delimiter row and `rows` rows of one cell
// ("r0", "r1", …), the first line after `prefix`, the others after
// `continuation`: a table inside a block quote ("> "), a list item ("- ",
// "  ") or deeper.
QString containedTable(const QString& prefix, const QString& continuation, int columns, int rows)
{
    QString text = prefix + u'|' + QStringLiteral("a|").repeated(columns) + u'\n' + continuation + u'|' +
                   QStringLiteral("-|").repeated(columns) + u'\n';
    for (int row = 0; row < rows; ++row) text += continuation + QStringLiteral("| r%1\n").arg(row);
    return text;
}

int tableCells(const QTextDocument& document)
{
    int cells = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (QTextCursor(block).currentTable()) ++cells;
    return cells;
}

// The span of `text` in the view's document, as a cursor selecting it.
// Shows `markdown` and waits for it, wherever it is built.
bool showText(MarkdownView& view, const QString& markdown)
{
    QSignalSpy rendered(&view, &MarkdownView::renderedChanged);
    view.setMarkdownText(markdown);
    return !view.isRendering() || rendered.wait();
}

// `text` with `lineEnd` for each "\n" before the bounds' own mark of a
// cut, which keeps "\n".
QString withLineEnds(const QString& text, const QString& lineEnd)
{
    const qsizetype mark = text.indexOf(QStringLiteral("\n\n\u2026"));
    return QString(text.left(mark < 0 ? text.size() : mark)).replace(u'\n', lineEnd) + (mark < 0 ? QString() : text.mid(mark));
}

// How deep the elements that `tag` matches (its first capture the "/" of
// an end tag) nest in `html`.
int depthOf(const QString& html, const QRegularExpression& tag)
{
    int depth = 0;
    int deepest = 0;
    for (QRegularExpressionMatchIterator it = tag.globalMatch(html); it.hasNext();) {
        depth += it.next().captured(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

// How deep block quotes and lists nest in `html`.
int nestingDepth(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)(blockquote|ul|ol)[ >]"));
    return depthOf(html, tag);
}

// How deep emphasis, strong and struck text and links nest in `html`.
int spanDepth(const QString& html)
{
    static const QRegularExpression tag(QStringLiteral("<(/?)(em|strong|s|a)[ >]"));
    return depthOf(html, tag);
}

// How deep inline spans nest in the tree of `markdown` once flattened. The
// HTML can show less: cmark-gfm 0.29.0.gfm.13 (Debian 13) writes strong text
// inside strong text as one element.
int flattenedSpanDepth(const QString& markdown)
{
    const MarkdownParse parsed(markdown.toUtf8());
    MarkdownNesting::flatten(parsed.root());
    int depth = 0;
    int deepest = 0;
    cmark_iter* iter = cmark_iter_new(parsed.root());
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        if (!MarkdownParse::isSpan(cmark_iter_get_node(iter))) continue;
        depth += event == CMARK_EVENT_ENTER ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    cmark_iter_free(iter);
    return deepest;
}

// Whether `word` ends one of `lines`, with nothing before it but list and
// quote markers: cmark-gfm 0.29.0.gfm.13 (Debian 13) reads lists at most
// about 100 containers deep, and the markers past that are text before the
// innermost word; earlier versions read them all as lists.
bool standsOnALineOfItsOwn(const QStringList& lines, const QString& word)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
        QStringList tokens = line.split(u' ', Qt::SkipEmptyParts);
        if (tokens.isEmpty() || tokens.takeLast() != word) return false;
        return std::all_of(tokens.begin(), tokens.end(), [](const QString& token) {
            return token == QStringLiteral("-") || token == QStringLiteral(">");
        });
    });
}

// A view `width` wide in a shown window `windowWidth` wide.
struct ViewInAWindow {
    QWidget window;
    MarkdownView* view = new MarkdownView(&window);

    ViewInAWindow(int width, int windowWidth)
    {
        view->setGeometry(0, 0, width, 300);
        window.resize(windowWidth, 300);
        window.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
};

QTextCursor find(const MarkdownView& view, const QString& text)
{
    return view.document()->find(text);
}

}  // namespace

class MarkdownViewTest : public QObject {
    Q_OBJECT

private slots:
    void rendersEveryExampleOfTheSuite()
    {
        const QList<Example> examples = readExamples(QStringLiteral(ZARN_COMMONMARK_SPEC));
        QVERIFY2(examples.size() > 600,
                 "The example suite is missing: run testing/commonmark-spec/install.sh (" ZARN_COMMONMARK_SPEC ")");
        MarkdownView view;
        view.resize(480, 200);
        int withoutRawHtml = 0;
        for (const Example& example : examples) {
            const QString html = MarkdownRenderer::html(example.markdown);
            // Safe mode: no element of the input's own reaches the output, and
            // no image from outside the resources (the suite has none inside).
            if (html.contains(QStringLiteral("<script")) || html.contains(QStringLiteral("<textarea")) ||
                html.contains(QStringLiteral("<div")) || html.contains(QStringLiteral("<img")))
                QFAIL(qPrintable(QStringLiteral("example %1 (%2) let raw HTML through: %3")
                                     .arg(example.number).arg(example.section, html)));
            if (!html.contains(QStringLiteral("raw HTML omitted"))) ++withoutRawHtml;
            QVERIFY(showText(view, example.markdown));
            QVERIFY(view.heightForWidth(480) >= 0);
        }
        QVERIFY(withoutRawHtml > 0);
    }

    void rendersWhatTheProgramReliesOn_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        QTest::newRow("emphasis") << "*a* _b_ **c** __d__ ***e***"
                                  << "<p><em>a</em> <em>b</em> <strong>c</strong> <strong>d</strong> "
                                     "<em><strong>e</strong></em></p>\n";
        QTest::newRow("link") << "[site](https://example.com/a?b=1 \"Title\")"
                              << "<p><a href=\"https://example.com/a?b=1\" title=\"Title\">site</a></p>\n";
        QTest::newRow("mail link") << "[write](mailto:team@example.com)"
                                   << "<p><a href=\"mailto:team@example.com\">write</a></p>\n";
        QTest::newRow("autolink") << "<https://example.com> and www.example.org"
                                  << "<p><a href=\"https://example.com\">https://example.com</a> and "
                                     "<a href=\"http://www.example.org\">www.example.org</a></p>\n";
        QTest::newRow("bullet list") << "- a\n- b\n" << "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n";
        QTest::newRow("ordered list") << "3. a\n4. b\n" << "<ol start=\"3\">\n<li>a</li>\n<li>b</li>\n</ol>\n";
        QTest::newRow("task list") << "- [ ] open\n- [x] done\n"
                                   << QString::fromUtf8("<ul>\n<li>\u2610 open</li>\n<li>\u2611 done</li>\n</ul>\n");
        QTest::newRow("code span") << "`a < b`" << "<p><code>a &lt; b</code></p>\n";
        QTest::newRow("code block") << "```cpp\nif (a < b) {}\n```\n"
                                    << "<pre><code class=\"language-cpp\">if (a &lt; b) {}\n</code></pre>\n";
        QTest::newRow("typed task markup stays text")
            << "`<input type=\"checkbox\" disabled=\"\" />`"
            << "<p><code>&lt;input type=&quot;checkbox&quot; disabled=&quot;&quot; /&gt;</code></p>\n";
        QTest::newRow("heading") << "# Title\n## Part" << "<h1>Title</h1>\n<h2>Part</h2>\n";
        QTest::newRow("strikethrough") << "~~gone~~ ~too~" << "<p><s>gone</s> <s>too</s></p>\n";
        QTest::newRow("table") << "| a | b |\n|:--|--:|\n| 1 | 2 |\n"
                               << "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n"
                                  "</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"left\">1</td>\n"
                                  "<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n";
        QTest::newRow("inline raw HTML dropped") << "a <b onclick=\"x()\">b</b>"
                                                 << "<p>a <!-- raw HTML omitted -->b<!-- raw HTML omitted --></p>\n";
        QTest::newRow("script block dropped") << "<script>alert(1)</script>\n" << "<!-- raw HTML omitted -->\n";
        QTest::newRow("iframe dropped") << "<iframe src=\"https://example.com\"></iframe>\n"
                                        << "<!-- raw HTML omitted -->\n";
        QTest::newRow("javascript link") << "[x](javascript:alert(1))" << "<p><a href=\"\">x</a></p>\n";
        QTest::newRow("file link") << "[x](file:///etc/passwd)" << "<p><a href=\"\">x</a></p>\n";
        QTest::newRow("vbscript link") << "[x](VBScript:msgbox)" << "<p><a href=\"\">x</a></p>\n";
        QTest::newRow("remote image") << "![a cat](https://example.com/cat.png)" << "<p>a cat</p>\n";
        QTest::newRow("relative image") << "![a *cat*](../cat.png)" << "<p>a <em>cat</em></p>\n";
        QTest::newRow("file image") << "![secret](file:///etc/hostname)" << "<p>secret</p>\n";
        QTest::newRow("image inside a link") << "[![badge](https://example.com/b.svg)](https://example.com)"
                                             << "<p><a href=\"https://example.com\">badge</a></p>\n";
        QTest::newRow("resource image") << "![logo](qrc:/Zarn/Menu/MenuBarIcon.png)"
                                        << "<p><img src=\"qrc:/Zarn/Menu/MenuBarIcon.png\" alt=\"logo\" /></p>\n";
    }
    void rendersWhatTheProgramReliesOn()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        QCOMPARE(MarkdownRenderer::html(markdown), html);
    }

    void showsTaskBoxesStrikethroughTablesAndCode()
    {
        MarkdownView view;
        QVERIFY(showText(view, QStringLiteral("- [ ] open\n- [x] done\n\n~~gone~~ kept `code`\n\n| a | b |\n|---|---|\n| 1 | 2 |\n")));
        const QString shown = view.document()->toPlainText();
        QVERIFY2(shown.contains(QString::fromUtf8("\u2610 open")), qPrintable(shown));
        QVERIFY2(shown.contains(QString::fromUtf8("\u2611 done")), qPrintable(shown));

        QVERIFY(find(view, QStringLiteral("gone")).charFormat().fontStrikeOut());
        QVERIFY(!find(view, QStringLiteral("kept")).charFormat().fontStrikeOut());

        const QTextCharFormat code = find(view, QStringLiteral("code")).charFormat();
        QCOMPARE(code.font().pixelSize(), qRound(16 * 0.85));
        QVERIFY(code.background().style() != Qt::NoBrush);

        QTextCursor cell = find(view, QStringLiteral("2"));
        QTextTable* table = cell.currentTable();
        QVERIFY(table);
        QCOMPARE(table->rows(), 2);
        QCOMPARE(table->columns(), 2);
    }

    void loadsImagesOnlyFromTheResources_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loads");
        QTest::newRow("resource") << "qrc:/Zarn/Menu/MenuBarIcon.png" << true;
        QTest::newRow("missing resource") << "qrc:/Zarn/Menu/none.png" << false;
        QTest::newRow("file") << "file:%1/picture.png" << false;
        QTest::newRow("relative") << "picture.png" << false;
        QTest::newRow("absolute path") << "%1/picture.png" << false;
        QTest::newRow("https") << "https://127.0.0.1:1/picture.png" << false;
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << false;
    }
    void loadsImagesOnlyFromTheResources()
    {
        QFETCH(QString, address);
        QFETCH(bool, loads);
        // A real picture where a file or a relative path would find it.
        QTemporaryDir folder;
        QVERIFY(QFile::copy(QStringLiteral(":/Zarn/Menu/MenuBarIcon.png"), folder.filePath(QStringLiteral("picture.png"))));
        QDir::setCurrent(folder.path());
        MarkdownView view;
        const QVariant image =
            view.document()->resource(QTextDocument::ImageResource, QUrl(QString(address).replace(QStringLiteral("%1"), folder.path())));
        QCOMPARE(image.isValid(), loads);
    }

    // What the view draws, not only what its document loads: Qt's image
    // handler tries an address itself as a file path when the document
    // gives it nothing.
    void drawsPicturesOnlyFromTheResources_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("resource") << "qrc:/Zarn/Menu/MenuBarIcon.png" << true;
        QTest::newRow("resource climbing out") << "qrc:/../picture.png" << false;
        QTest::newRow("resource climbing further") << "qrc:/Zarn/../../picture.png" << false;
        QTest::newRow("resource of a folder's path") << "qrc:%1/picture.png" << false;
        QTest::newRow("resource without a slash") << "qrc:picture.png" << false;
        QTest::newRow("missing resource") << "qrc:/Zarn/Menu/none.png" << false;
        QTest::newRow("relative") << "picture.png" << false;
        QTest::newRow("relative climbing") << "../picture.png" << false;
        QTest::newRow("absolute path") << "%1/picture.png" << false;
        QTest::newRow("file") << "file://%1/picture.png" << false;
    }
    void drawsPicturesOnlyFromTheResources()
    {
        QFETCH(QString, address);
        QFETCH(bool, drawn);
        // A picture in the working folder and in the one above it.
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("work")));
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(folder.filePath(QStringLiteral("picture.png"))));
        QVERIFY(red.save(folder.filePath(QStringLiteral("work/picture.png"))));
        const QString work = folder.filePath(QStringLiteral("work"));
        QDir::setCurrent(work);

        MarkdownView view;
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(showText(view, QStringLiteral("![](%1)").arg(QString(address).replace(QStringLiteral("%1"), work))));
        const QImage shown = view.grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) colours << shown.pixel(x, y);
        QCOMPARE(colours.size() > 1, drawn);
    }

    void boundsWhatItRenders_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("kept");     // the shown text starts with it
        QTest::addColumn<QString>("dropped");  // and does not hold it
        // Each row with a line break also with CRLF and lone CR line ends,
        // which cmark-gfm (and so the cell budget's line numbers) takes as
        // line ends too.
        const auto addBoundsRow = [](const char* name, const QString& markdown, bool cut, const QString& kept,
                                     const QString& dropped) {
            QTest::newRow(name) << markdown << cut << kept << dropped;
            if (!markdown.contains(u'\n')) return;
            for (const QString& lineEnd : {QStringLiteral("\r\n"), QStringLiteral("\r")}) {
                const QByteArray variant = QByteArray(name) + (lineEnd.size() == 2 ? ", CRLF" : ", CR");
                QTest::newRow(variant.constData()) << withLineEnds(markdown, lineEnd) << cut << withLineEnds(kept, lineEnd)
                                                   << withLineEnds(dropped, lineEnd);
            }
        };
        const QString words = QStringLiteral("Some words and www.example.com. ").repeated(40);
        addBoundsRow("short text", "# Title\n\nA line.\n", false, "# Title\n\nA line.\n", "\u2026");
        addBoundsRow("paragraphs", QString(words + "\n\n").repeated(30) + "last", true, words, "last");
        addBoundsRow("one long line", QString(words).repeated(30) + "last", true, words, "last");
        addBoundsRow("long table", "Intro\n\n" + table(400), true, "Intro\n\n| a |", "row300 ");
        addBoundsRow("table within the budget", table(60), false, table(60), "\u2026");
        addBoundsRow("wide table",
                     "Intro\n\n|" + QString("a|").repeated(2000) + "\n|" + QString("-|").repeated(2000) + "\n|x\n", true,
                     "Intro\n\n\n\n\u2026", "|a|");
        addBoundsRow("one long row", "Intro\n\n|x|\n|-|\n" + QString("|a").repeated(5000), true, "Intro\n\n|x|\n|-|\n\n\n\u2026", "|a|a");
        addBoundsRow("cut inside code", "```\n" + QString("int a = 0;\n").repeated(4000) + "```\nafter", true, "```\nint a", "after");
        // Tables in any container count, as cmark-gfm builds them.
        addBoundsRow("block-quoted table", containedTable("> ", "> ", kWide, 300), true, "> |a|a|a|", "r1\n");
        addBoundsRow("list-item table", containedTable("- ", "  ", kWide, 300), true, "- |a|a|a|", "r1\n");
        addBoundsRow("nested quotes", containedTable("> > > ", "> > > ", kWide, 300), true, "> > > |a|a|", "r1\n");
        addBoundsRow("quoted table in a list item", containedTable("- > ", "  > ", kWide, 300), true, "- > |a|a|", "r1\n");
        addBoundsRow("quoted table, narrow", "Intro\n\n" + containedTable("> ", "> ", 2, 400), true,
                     "Intro\n\n> |a|a|\n> |-|-|\n> | r0\n", "r300\n");
        // Two-cell rows: the header's and as many after it as the budget holds.
        const int rowsWithin = int(MarkdownBounds::kMaxTableCells / 2) - 1;
        const QString firstRowPast = QStringLiteral("r%1").arg(rowsWithin);
        addBoundsRow("quoted table within the budget", containedTable("> ", "> ", 2, rowsWithin), false,
                     containedTable("> ", "> ", 2, rowsWithin), "\u2026");
        // The cut falls on the first row past the budget, also where a
        // paragraph's line runs straight into the table.
        addBoundsRow("table after a line of text", "Intro\n" + containedTable("", "", 2, 400), true,
                     "Intro\n" + containedTable("", "", 2, rowsWithin) + "\n\n\u2026\n", firstRowPast);
        addBoundsRow("quoted table after a quoted line", "> Intro\n" + containedTable("> ", "> ", 2, 400), true,
                     "> Intro\n" + containedTable("> ", "> ", 2, rowsWithin) + "\n\n\u2026\n", firstRowPast);
        const QString header = containedTable("> ", "> ", kWide, 0);
        addBoundsRow("two quoted headers", "Intro\n" + header + "\n" + header, true, "Intro\n" + header + "\n\n\n\u2026\n",
                     header + "\n" + header);
        QString quotes;
        for (int table = 0; table < 200; ++table) quotes += QStringLiteral("> | t%1 | b |\n> |---|---|\n> | c | d |\n\n").arg(table);
        addBoundsRow("many quoted tables", quotes, true, "> | t0 | b |", "t199");
        // Lines shaped like delimiter rows, which no table follows.
        const QString delimiterShaped = QString(u'-' + QStringLiteral("| ").repeated(20) + QStringLiteral("x\n")).repeated(600);
        addBoundsRow("delimiter-shaped lines", delimiterShaped, false, delimiterShaped, "\u2026");
        addBoundsRow("delimiter-shaped lines past the bytes", delimiterShaped.repeated(2), true, delimiterShaped,
                     delimiterShaped.repeated(2));
    }
    void boundsWhatItRenders()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, cut);
        QFETCH(QString, kept);
        QFETCH(QString, dropped);
        const MarkdownBounds bounds = MarkdownBounds::of(markdown);
        QCOMPARE(bounds.cut, cut);
        QVERIFY(bounds.text.startsWith(kept));
        QVERIFY(!bounds.text.contains(dropped));
        QVERIFY(bounds.text.toUtf8().size() <= MarkdownBounds::kMaxBytes + 16);
        if (cut) QVERIFY(bounds.text.endsWith(QStringLiteral("\n\n\u2026\n")));
        // The mark stands on its own after the cut (a code block is closed
        // before it), and the tables hold no more cells than the budget.
        const QString html = MarkdownRenderer::html(bounds.text);
        if (cut) QVERIFY2(html.endsWith(QStringLiteral("<p>\u2026</p>\n")), qPrintable(html.right(200)));
        static const QRegularExpression cell(QStringLiteral("<t[dh][ >]"));
        QVERIFY(html.count(cell) <= MarkdownBounds::kMaxTableCells);
    }

    void rendersALongTextOffTheCallingThread()
    {
        MarkdownView view;
        QSignalSpy rendered(&view, &MarkdownView::renderedChanged);
        view.setMarkdownText(QStringLiteral("Earlier text."));
        view.setMarkdownText(table(600));
        QVERIFY(view.isRendering());
        QVERIFY(!view.document()->toPlainText().contains(QStringLiteral("Earlier")));
        rendered.clear();
        QVERIFY(rendered.wait());
        QVERIFY(!view.isRendering());
        const QString shown = view.document()->toPlainText();
        QVERIFY(shown.contains(QStringLiteral("row0")));
        QVERIFY(!shown.contains(QStringLiteral("row599")));
        QVERIFY(shown.trimmed().endsWith(QStringLiteral("\u2026")));
        QVERIFY(tableCells(*view.document()) <= MarkdownBounds::kMaxTableCells);
        QVERIFY(view.heightForWidth(300) >= view.heightForWidth(800));
    }

    // What the view lays out holds the budget, on the calling thread or on
    // the worker, and the cut is marked.
    void boundsTablesInEveryContainer_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("short block-quoted table") << containedTable("> ", "> ", kWide, 300);
        QTest::newRow("short list-item table") << containedTable("- ", "  ", kWide, 300);
        QTest::newRow("long block-quoted table") << containedTable("> ", "> ", kWide + 50, 1000);
        QTest::newRow("long nested quotes") << containedTable("> > > ", "> > > ", 20, 2000);
    }
    void boundsTablesInEveryContainer()
    {
        QFETCH(QString, markdown);
        MarkdownView view;
        QVERIFY(showText(view, markdown));
        QVERIFY(!view.isRendering());
        const int cells = tableCells(*view.document());
        QVERIFY2(cells > 0 && cells <= MarkdownBounds::kMaxTableCells, qPrintable(QString::number(cells)));
        QVERIFY(view.document()->toPlainText().trimmed().endsWith(QStringLiteral("\u2026")));
    }

    // Block quotes and lists nest at most to the limit; past it the rest
    // renders flat, every word of it kept, each in its own paragraph.
    void rendersDeepNestingFlat_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QStringList>("words");
        const int limit = MarkdownNesting::kMaxDepth;
        QTest::newRow("quotes") << QString(4090, u'>') + " deep" << limit << QStringList{"deep"};
        QTest::newRow("lists") << QStringLiteral("- ").repeated(2045) + "deep" << limit << QStringList{"deep"};
        QTest::newRow("quoted lists") << QStringLiteral("> - ").repeated(1022) + "deep" << limit << QStringList{"deep"};
        QTest::newRow("quotes, 20 KB") << QString(20 * 1024, u'>') + " deep" << limit << QStringList{"deep"};
        QTest::newRow("quoted lists, 32 KB") << QStringLiteral("> - ").repeated(8000) + "deep" << limit << QStringList{"deep"};
        QTest::newRow("at the limit") << QString(limit, u'>') + " deep" << limit << QStringList{"deep"};
        QTest::newRow("within the limit") << QStringLiteral("- ").repeated(3) + "deep" << 3 << QStringList{"deep"};
        // A word at every level of a tight list 40 deep, and a code block
        // and a table past the limit.
        QString levels;
        QStringList words;
        for (int level = 1; level <= 40; ++level) {
            levels += QString(2 * (level - 1), u' ') + QStringLiteral("- level%1\n").arg(level);
            words << QStringLiteral("level%1").arg(level);
        }
        QTest::newRow("a word at every level") << levels << limit << words;
        const QString deep = QString(30, u'>');
        QTest::newRow("code and a table past the limit")
            << deep + " ```\n" + deep + " code\n" + deep + " ```\n" + deep + "\n" + deep + " | a | b |\n" + deep +
                   " |---|---|\n" + deep + " | cell | x |\n"
            << limit << QStringList{"<code>code", "<td>cell</td>"};
    }
    void rendersDeepNestingFlat()
    {
        QFETCH(QString, markdown);
        QFETCH(int, depth);
        QFETCH(QStringList, words);
        const QString html = MarkdownRenderer::html(markdown);
        QCOMPARE(nestingDepth(html), depth);
        for (const QString& word : words) QVERIFY2(html.contains(word), qPrintable(word));

        MarkdownView view;
        QVERIFY(showText(view, markdown));
        // Each word on a line of its own: flattened paragraphs do not run together.
        const QStringList lines = view.document()->toPlainText().split(u'\n');
        for (const QString& word : words)
            if (!word.contains(u'<')) QVERIFY2(standsOnALineOfItsOwn(lines, word), qPrintable(word));
    }

    // Inline spans nest at most to their limit too; past it they render
    // flat, every word kept.
    void rendersDeepSpansFlat_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("depth");
        const int limit = MarkdownNesting::kMaxInlineDepth;
        QTest::newRow("emphasis, 20 KB") << "*a " << " c*" << 20 * 1024 / 6 << limit;
        QTest::newRow("strong, 20 KB") << "**a " << " c**" << 20 * 1024 / 8 << limit;
        QTest::newRow("struck text") << "~~a " << " c~~" << 2000 << limit;
        QTest::newRow("at the limit") << "*a " << " c*" << limit << limit;
        QTest::newRow("within the limit") << "*a " << " c*" << 3 << 3;
    }
    void rendersDeepSpansFlat()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QFETCH(int, levels);
        QFETCH(int, depth);
        const QString markdown = open.repeated(levels) + QStringLiteral("deep") + close.repeated(levels);
        QCOMPARE(flattenedSpanDepth(markdown), depth);
        // What the text engine reads.
        const int shownDepth = spanDepth(MarkdownRenderer::html(markdown));
        QVERIFY2(shownDepth >= 1 && shownDepth <= depth, qPrintable(QString::number(shownDepth)));

        MarkdownView view;
        QVERIFY(showText(view, markdown));
        const QStringList words = view.document()->toPlainText().split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(words.count(QStringLiteral("a")), levels);
        QCOMPARE(words.count(QStringLiteral("deep")), 1);
        QCOMPARE(words.count(QStringLiteral("c")), levels);
    }

    // Quotes and lists nest only as deep as leaves their lines room at the
    // width they are laid out at; the deeper levels' words stay, flat.
    void keepsNestedTextWithinItsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("fills");  // nested as deep as the width allows, not to the depth limit
        QTest::newRow("narrow") << 300 << true;
        QTest::newRow("an update's notes") << 500 << true;
        QTest::newRow("release notes") << 760 << true;
        QTest::newRow("wide") << 1400 << false;
    }
    void keepsNestedTextWithinItsWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, fills);
        ViewInAWindow shown(width, width);
        QVERIFY(shown.exposed());
        MarkdownView* view = shown.view;
        QVERIFY(showText(*view, ZarnTest::nestedNotes(40)));
        const QTextDocument& document = *view->document();
        QCOMPARE(document.textWidth(), view->viewport()->width());
        const int readable = qCeil(MarkdownNesting::kReadableEms * view->theme().bodySize());
        int deepest = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const int indent = ZarnTest::blockIndent(block);
            QVERIFY2(document.textWidth() - indent >= readable, qPrintable(QStringLiteral("%1 indented %2").arg(block.text()).arg(indent)));
            deepest = std::max(deepest, indent);
        }
        // As deep as fits: one more quote would not.
        if (fills)
            QVERIFY2(document.textWidth() - deepest - MarkdownNesting::kQuoteIndent < readable,
                     qPrintable(QString::number(deepest)));
        else
            QCOMPARE(nestingDepth(view->renderedHtml()), MarkdownNesting::kMaxDepth);
        QStringList lines = document.toPlainText().split(u'\n');
        for (QString& line : lines) line = line.trimmed();
        for (int level = 1; level <= 40; ++level)
            QVERIFY2(lines.contains(QStringLiteral("level%1").arg(level)), qPrintable(QString::number(level)));
    }

    // A letter keeps a few of its combining marks; the rest of a run of
    // thousands go, and the text around them stays.
    void boundsCombiningMarks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("bounded");
        const QString kept(MarkdownBounds::kMaxMarks, QChar(0x0301));
        QTest::newRow("16,000 marks") << "Faster a" + QString(16000, QChar(0x0301)) + " notes" << "Faster a" + kept + " notes";
        QTest::newRow("marks on every letter") << QString("a" + QString(20, QChar(0x0300))).repeated(3)
                                               << QString("a" + QString(MarkdownBounds::kMaxMarks, QChar(0x0300))).repeated(3);
        QTest::newRow("marks between joiners") << "a" + QStringLiteral("\u200D\u0301").repeated(500) + "b"
                                               << "a" + QStringLiteral("\u200D\u0301").repeated(MarkdownBounds::kMaxMarks / 2) + "b";
        QTest::newRow("marks beyond the basic plane") << "a" + QStringLiteral("\U0001D167").repeated(100) + "b"
                                                      << "a" + QStringLiteral("\U0001D167").repeated(MarkdownBounds::kMaxMarks) + "b";
        QTest::newRow("a few marks") << QStringLiteral("Tie\u0302\u0301ng Vie\u0323\u0302t") << QStringLiteral("Tie\u0302\u0301ng Vie\u0323\u0302t");
        QTest::newRow("marks in code") << "`a" + QString(100, QChar(0x0301)) + "`" << "`a" + kept + "`";
        // Skin tone modifiers and conjoining jamo are no marks, yet extend
        // the character before them.
        const QString thumb = QStringLiteral("\U0001F44D");
        const QString tone = QStringLiteral("\U0001F3FB");
        QTest::newRow("8,000 skin tone modifiers") << "Notes " + thumb + tone.repeated(8000) << "Notes " + thumb + tone.repeated(MarkdownBounds::kMaxMarks);
        QTest::newRow("a run of conjoining jamo") << "a " + QString(1000, QChar(0x1100)) + " b" << "a " + QString(ClusterBounds::kMaxCodePoints, QChar(0x1100)) + " b";
        QTest::newRow("4,000 toned emoji")
            << QString(thumb + tone).repeated(4000)
            << QString(thumb + tone).repeated(ClusterBounds::kMaxEmoji);
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("a few emoji sequences") << "We " + family + " " + thumb + tone + " \u2764\uFE0F" << "We " + family + " " + thumb + tone + " \u2764\uFE0F";
    }
    void boundsCombiningMarks()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, bounded);
        const MarkdownBounds bounds = MarkdownBounds::of(markdown);
        QCOMPARE(bounds.text, bounded);
        QVERIFY(!bounds.cut);
    }

    // A word longer than a line wraps, at the breaks the renderer gives it,
    // and a link keeps its address.
    void wrapsLongWords_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("word");  // as shown, without the breaks
        const QString word(3000, u'w');
        QTest::newRow("one word") << word << word;
        QTest::newRow("over spans") << QStringLiteral("ab*cd*~~ef~~").repeated(500) << QStringLiteral("abcdef").repeated(500);
        QTest::newRow("inline code") << "`" + word + "`" << word;
        QTest::newRow("in a table") << "| a |\n|---|\n| " + word + " |\n" << word;
        QTest::newRow("a link") << "https://example.com/" + word << "https://example.com/" + word;
    }
    void wrapsLongWords()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, word);
        const QString html = MarkdownRenderer::html(markdown);
        const QString invisibleBreak(QChar(0x200B));
        QVERIFY(html.count(invisibleBreak) >= word.size() / (MarkdownWordBreaks::kLongWord + 1));
        QVERIFY(!html.contains(QStringLiteral("%E2%80%8B")));
        if (markdown.startsWith(QStringLiteral("https:"))) QVERIFY(html.contains(QStringLiteral("href=\"") + word + u'"'));

        ViewInAWindow shown(400, 400);
        QVERIFY(shown.exposed());
        MarkdownView* view = shown.view;
        QVERIFY(showText(*view, markdown));
        QTextDocument& document = *view->document();
        QVERIFY(document.toPlainText().remove(invisibleBreak).contains(word));
        // Many lines, none wider than the view.
        QVERIFY2(document.size().width() <= view->viewport()->width() + 1, qPrintable(QString::number(document.size().width())));
        int lines = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) lines += block.layout()->lineCount();
        QVERIFY2(lines > word.size() / 100, qPrintable(QString::number(lines)));
        // Shorter words keep their letters together.
        QVERIFY(!MarkdownRenderer::html(QString(MarkdownWordBreaks::kLongWord, u'w')).contains(invisibleBreak));
    }

    // A build asks whether to stop before every step and every block it
    // lays out; told to, it returns nothing.
    void aBuildStopsWhenTold()
    {
        const QString markdown = QStringLiteral("A paragraph of notes.\n\n").repeated(200);
        const Zarn::MarkdownDocumentLook look{QFont(), {}, {}};
        int asked = 0;
        const std::shared_ptr<MarkdownBuild> built =
            MarkdownBuild::of(markdown, look, 400, QThread::currentThread(), [&asked] { return ++asked < 0; });
        QVERIFY(built);
        QVERIFY2(asked > 200, qPrintable(QString::number(asked)));
        QVERIFY(built->height > 0);
        for (const int stopAt : {1, 2, 100, asked}) {
            int checks = 0;
            QVERIFY(!MarkdownBuild::of(markdown, look, 400, QThread::currentThread(), [&] { return ++checks >= stopAt; }));
            QCOMPARE(checks, stopAt);
        }
    }

    // The application's quit abandons the builds under way: they stop at
    // their next step and show nothing; a later text builds as before.
    void aQuitAbandonsTheBuildsUnderWay()
    {
        MarkdownView view;
        QSignalSpy rendered(&view, &MarkdownView::renderedChanged);
        QSignalSpy abandoned(&view, &MarkdownView::renderingAbandoned);
        view.setMarkdownText(table(300) + QStringLiteral("A paragraph of notes.\n\n").repeated(400));
        QVERIFY(view.isRendering());
        rendered.clear();
        // Quitting as a termination signal's handler does, from the event loop.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        QCoreApplication::exec();
        QVERIFY(abandoned.wait());
        QVERIFY(!view.isRendering());
        QCOMPARE(rendered.size(), 0);
        QVERIFY(view.document()->isEmpty());

        QVERIFY(showText(view, QStringLiteral("After the quit.")));
        QCOMPARE(view.document()->toPlainText().trimmed(), QStringLiteral("After the quit."));
        QCOMPARE(abandoned.size(), 1);
    }

    // The views build on threads of their own: a text shows while every
    // thread of Qt's global pool is busy (as with pictures being checked).
    void buildsWhileTheGlobalPoolIsBusy()
    {
        QThreadPool& global = *QThreadPool::globalInstance();
        QSemaphore release;
        for (int busy = 0; busy < global.maxThreadCount(); ++busy) global.start([&release] { release.acquire(); });
        MarkdownView view;
        QSignalSpy rendered(&view, &MarkdownView::renderedChanged);
        view.setMarkdownText(QStringLiteral("A *short* text."));
        const bool building = view.isRendering();
        rendered.clear();
        const bool shown = rendered.wait();
        release.release(global.maxThreadCount());
        global.waitForDone();
        QVERIFY(building);
        QVERIFY(shown);
        QCOMPARE(view.document()->toPlainText().trimmed(), QStringLiteral("A short text."));
        QVERIFY(&MarkdownView::builders() != &global);
    }

    // Every text, however short, is built and laid out off the calling
    // thread, and so is each new width of it: until that shows, the earlier
    // width's layout stays.
    void laysOutEveryTextOffTheCallingThread_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short table") << table(3) << "row0";
        QTest::newRow("short block-quoted table") << containedTable("> ", "> ", kWide, 2) << "a";
        QTest::newRow("words") << QStringLiteral("Some words. ").repeated(40) << "Some words.";
        QTest::newRow("one word") << QStringLiteral("a") << "a";
        QTest::newRow("deep quotes") << QString(4090, u'>') + QStringLiteral(" deep") << "deep";
    }
    void laysOutEveryTextOffTheCallingThread()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, shown);
        ViewInAWindow placed(400, 800);
        QVERIFY(placed.exposed());
        MarkdownView* view = placed.view;
        QSignalSpy rendered(view, &MarkdownView::renderedChanged);
        view->setMarkdownText(markdown);
        QVERIFY(view->isRendering());
        QVERIFY(rendered.wait());
        const int narrow = view->viewport()->width();
        QCOMPARE(view->document()->textWidth(), narrow);
        QVERIFY(view->document()->toPlainText().contains(shown));

        view->resize(700, 300);
        const int wide = view->viewport()->width();
        QVERIFY(wide > narrow);
        QVERIFY(view->isRendering());
        QCOMPARE(view->document()->textWidth(), narrow);
        QVERIFY(rendered.wait());
        QCOMPARE(view->document()->textWidth(), wide);
        QVERIFY(view->document()->toPlainText().contains(shown));
    }

    void showsTheLastOfTwoLongTexts()
    {
        MarkdownView view;
        QSignalSpy rendered(&view, &MarkdownView::renderedChanged);
        view.setMarkdownText(QStringLiteral("first ") + table(300));
        view.setMarkdownText(QStringLiteral("second ") + table(300));
        rendered.clear();
        QVERIFY(rendered.wait());
        QVERIFY(!view.isRendering());
        QVERIFY(view.document()->toPlainText().startsWith(QStringLiteral("second")));
        // The earlier build, finished or not, never shows.
        MarkdownView::builders().waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(view.document()->toPlainText().startsWith(QStringLiteral("second")));
        QCOMPARE(rendered.size(), 1);
    }

    void aViewGoneBeforeItsDocumentIsReadyIsLeftAlone()
    {
        auto view = std::make_unique<MarkdownView>();
        view->setMarkdownText(table(300));
        QVERIFY(view->isRendering());
        view.reset();
        MarkdownView::builders().waitForDone();
        // The documents' move to this thread completes before they are deleted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void showsNoControlCharactersOfTheText()
    {
        MarkdownView view;
        QVERIFY(showText(view, QStringLiteral("[\u202Egpj.exe\u202C](https://example.com) and \u2067\u05E9\u05DC\u05D5\u05DD\u2069\u0007")));
        QCOMPARE(view.document()->toPlainText().trimmed(), QStringLiteral("gpj.exe and \u05E9\u05DC\u05D5\u05DD"));
    }

    void handsEveryActivatedLinkToItsHandler_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<QUrl>>("handed");
        QTest::newRow("https") << "[open](https://example.com/x)" << "open" << QList<QUrl>{QUrl("https://example.com/x")};
        QTest::newRow("mailto") << "[mail](mailto:a@example.com)" << "mail" << QList<QUrl>{QUrl("mailto:a@example.com")};
        QTest::newRow("relative") << "[rel](notes/next.md)" << "rel" << QList<QUrl>{QUrl("notes/next.md")};
        QTest::newRow("own scheme") << "[go](zarn://settings)" << "go" << QList<QUrl>{QUrl("zarn://settings")};
        // Dangerous addresses are gone before the click: nothing to hand on.
        QTest::newRow("javascript") << "[run](javascript:alert(1))" << "run" << QList<QUrl>{};
        QTest::newRow("file") << "[read](file:///etc/passwd)" << "read" << QList<QUrl>{};
    }
    void handsEveryActivatedLinkToItsHandler()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, label);
        QFETCH(QList<QUrl>, handed);
        MarkdownView view;
        QList<QUrl> links;
        view.setLinkHandler([&](const QUrl& url) { links << url; });
        view.setMarkdownText(markdown);
        view.resize(400, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        ZarnTest::clickText(view, label);
        QCOMPARE(links, handed);
        // The view itself went nowhere.
        QCOMPARE(view.source(), QUrl());
        QVERIFY(view.document()->toPlainText().contains(label));
    }

    // As tall as its text at the width it is laid out at.
    void isAsTallAsItsTextForItsWidth()
    {
        MarkdownView view;
        view.resize(600, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(showText(view, QStringLiteral("One short line.")));
        const int oneLine = view.heightForWidth(600);
        QVERIFY(showText(view, QString(QStringLiteral("A longer line of words. ")).repeated(30)));
        const int wide = view.heightForWidth(600);
        QVERIFY(wide > oneLine);
        QSignalSpy rendered(&view, &MarkdownView::renderedChanged);
        view.resize(200, 100);
        QVERIFY(rendered.wait());
        QVERIFY(view.heightForWidth(200) > wide);
    }
};

ZARN_TEST_MAIN(MarkdownViewTest)
#include "tst_MarkdownView.moc"
