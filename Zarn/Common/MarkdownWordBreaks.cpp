#include "MarkdownWordBreaks.h"

#include "MarkdownParse.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace Zarn {

namespace {

constexpr QChar kBreak(0x200B);

bool endsAWord(QChar character)
{
    return character.isSpace() || character == kBreak;
}

// Whether `text`, after `run` characters of a word, passes kLongWord.
bool needsBreaks(const QString& text, int run)
{
    for (const QChar character : text) {
        run = endsAWord(character) ? 0 : run + 1;
        if (run > MarkdownWordBreaks::kLongWord) return true;
    }
    return false;
}

// `text` with its breaks; `run` counts the characters of the word so far,
// before `text` and, on return, after it.
QString withBreaks(const QString& text, int& run)
{
    QString broken;
    broken.reserve(text.size() + text.size() / MarkdownWordBreaks::kLongWord + 1);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; start = end, end = graphemes.toNextBoundary()) {
        const QStringView grapheme = QStringView(text).sliced(start, end - start);
        if (endsAWord(grapheme.front())) {
            run = 0;
        } else if (++run > MarkdownWordBreaks::kLongWord) {
            broken += kBreak;
            run = 1;
        }
        broken += grapheme;
    }
    return broken;
}

int runAfter(const QString& text, int run)
{
    for (const QChar character : text) run = endsAWord(character) ? 0 : run + 1;
    return run;
}

}  // namespace

bool MarkdownWordBreaks::insert(cmark_node* root)
{
    bool inserted = false;
    int run = 0;
    cmark_iter* iter = cmark_iter_new(root);
    for (cmark_event_type event = cmark_iter_next(iter); event != CMARK_EVENT_DONE; event = cmark_iter_next(iter)) {
        cmark_node* node = cmark_iter_get_node(iter);
        const cmark_node_type type = cmark_node_get_type(node);
        if (type != CMARK_NODE_TEXT && type != CMARK_NODE_CODE) {
            // Spans carry a word on; any other node (a block, a line break) ends it.
            if (!MarkdownParse::isSpan(node)) run = 0;
            continue;
        }
        const QString text = QString::fromUtf8(cmark_node_get_literal(node));
        if (!needsBreaks(text, run)) {
            run = runAfter(text, run);
            continue;
        }
        cmark_node_set_literal(node, withBreaks(text, run).toUtf8().constData());
        inserted = true;
    }
    cmark_iter_free(iter);
    return inserted;
}

}  // namespace Zarn
