// The Markdown view under server texts that are slow to parse and lay out:
// the longest time the GUI thread does not come back to its event loop
// (a 1 ms timer's longest gap) while a view in a window takes the text,
// shows it and is resized five times. The goal is under 50 ms. On a loaded
// machine that gap also holds the time the thread waited for a core, so
// longest_work_ms gives the GUI thread's own CPU time in the longest piece
// of work it did at once (an event it handled, or a call of the bench's).
// build_ms is how long the text took from the call to its showing (the
// goal: well under a second for any text).
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-markdown-view
//
// tables     120 KB of tables (a header every 50 rows) whose cells hold
//            autolinks, addresses and mail addresses
// wide       a 2000-column header over 1-cell rows (each row is padded)
// long row   one table row of 15,000 cells
// paragraph  120 KB of words and autolinks without a line break
// quoted table, list table, nested quotes
//            a 200-column header in a block quote ("> |a|a|…"), in a list
//            item and three quotes deep, over 1-cell rows, 2.5 KB each; the
//            quoted one once more at 8.5 KB (1000 columns, past the budget)
// delimiter lines
//            32 KB of lines shaped like a table's delimiter row ("-| | |…x")
//            that never are one
// deep quotes, deep lists, deep quoted lists
//            one line of ">" (4090 of them), "- " (2045) or "> - " (1022)
//            before a word, under 4096 characters; then ">" and "- " at
//            20 KB and "> - " at 32 KB
// combining marks
//            a line whose one letter carries 4,000, 8,000 or 16,000
//            combining marks
// skin tones, toned emoji
//            "Notes 👍" with 8,000 skin tone modifiers on the one emoji
//            (32 KB); 4,000 "👍🏻" pairs
// nested emphasis, nested strong
//            20 KB of emphasis ("*a " … " c*") or strong text nested in itself
// long word  32 KB of one word without a break
// one line   a short line of words: what showing and resizing the window
//            costs whatever the text
#include "GuiThreadLatency.h"

#include "Zarn/Common/MarkdownView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include <time.h>

namespace {

constexpr qsizetype kSize = 120 * 1024;

QString tables()
{
    QString text;
    for (int row = 0; text.size() < kSize; ++row) {
        if (row % 50 == 0) text += QStringLiteral("\n| name | site | address | note |\n|---|---|---|---|\n");
        text += QStringLiteral("| item %1 | www.example%1.com/path | https://a%1.example.org/x?y=%1 | "
                               "user%1@example.com and www.b%1.net |\n").arg(row);
    }
    return text;
}

QString wide()
{
    QString text = u'|' + QStringLiteral("a|").repeated(2000) + QStringLiteral("\n|") + QStringLiteral("-|").repeated(2000) + u'\n';
    while (text.size() < kSize) text += QStringLiteral("|a\n");
    return text;
}

QString longRow()
{
    QString text = QStringLiteral("|x|\n|-|\n");
    while (text.size() < kSize) text += QStringLiteral("|a");
    return text;
}

QString paragraph()
{
    QString text;
    for (int word = 0; text.size() < kSize; ++word) text += QStringLiteral("word www.example%1.com ").arg(word);
    return text;
}

// A `columns`-wide header, its delimiter row and 1-cell rows, each line
// after `prefix` (the first line's) and `continuation` (the others'), up to
// `size` bytes.
QString containedTable(const QString& prefix, const QString& continuation, int columns, qsizetype size)
{
    QString text = prefix + u'|' + QStringLiteral("a|").repeated(columns) + u'\n' + continuation + u'|' +
                   QStringLiteral("-|").repeated(columns) + u'\n';
    while (text.size() < size) text += continuation + QStringLiteral("|a\n");
    return text;
}

QString quotedTable() { return containedTable(QStringLiteral("> "), QStringLiteral("> "), 200, 2560); }
QString largeQuotedTable() { return containedTable(QStringLiteral("> "), QStringLiteral("> "), 1000, 8704); }
QString listTable() { return containedTable(QStringLiteral("- "), QStringLiteral("  "), 200, 2560); }
QString nestedQuotes() { return containedTable(QStringLiteral("> > > "), QStringLiteral("> > > "), 200, 2560); }

QString delimiterLines()
{
    const QString line = u'-' + QStringLiteral("| ").repeated(20) + QStringLiteral("x\n");
    QString text;
    while (text.size() < 32 * 1024) text += line;
    return text;
}

QString oneLine() { return QStringLiteral("A short line of words."); }

QString combiningMarks(int marks)
{
    return QStringLiteral("Faster a") + QString(marks, QChar(0x0301)) + QStringLiteral(" wallpapers.");
}

QString combiningMarks4k() { return combiningMarks(4000); }
QString combiningMarks8k() { return combiningMarks(8000); }
QString combiningMarks16k() { return combiningMarks(16000); }

const QString kThumb = QStringLiteral("\U0001F44D");
const QString kTone = QStringLiteral("\U0001F3FB");
QString skinTones8k() { return QStringLiteral("Notes ") + kThumb + kTone.repeated(8000); }
QString tonedEmoji4k() { return QString(kThumb + kTone).repeated(4000); }

// `open` nested in itself to about 20 KB around one word.
QString nestedSpans(const QString& open, const QString& close)
{
    const qsizetype levels = 20 * 1024 / (open.size() + close.size());
    return open.repeated(levels) + QStringLiteral("deep") + close.repeated(levels);
}

QString nestedEmphasis() { return nestedSpans(QStringLiteral("*a "), QStringLiteral(" c*")); }
QString nestedStrong() { return nestedSpans(QStringLiteral("**a "), QStringLiteral(" c**")); }
QString longWord() { return QString(32 * 1024 - 8, u'w'); }

// One line of `marker` repeated to just under `size` characters, then a word.
QString nested(const QString& marker, qsizetype size)
{
    return marker.repeated((size - 6) / marker.size()) + QStringLiteral("deep\n");
}

QString deepQuotes() { return nested(QStringLiteral(">"), 4096); }
QString deepLists() { return nested(QStringLiteral("- "), 4096); }
QString deepQuotedLists() { return nested(QStringLiteral("> - "), 4096); }
QString deepQuotes20k() { return nested(QStringLiteral(">"), 20 * 1024); }
QString deepLists20k() { return nested(QStringLiteral("- "), 20 * 1024); }
QString deepQuotedLists32k() { return nested(QStringLiteral("> - "), 32 * 1024 - 16); }

using ZarnBench::LatencyProbe;
using ZarnBench::runFor;

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest CPU time of one piece of the GUI thread's work: each event
// it handles at the outermost level, and each call given to `time`. Other
// threads' events are not counted.
class WorkTimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Workers deliver events of their own through here too.
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        bool handled = false;
        time([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }

    template <typename Work>
    void time(Work&& work)
    {
        if (depth_++ > 0) {
            work();
            --depth_;
            return;
        }
        const qint64 start = threadCpuNs();
        work();
        longestNs_ = std::max(longestNs_, threadCpuNs() - start);
        --depth_;
    }

    void restart() { longestNs_ = 0; }
    double longestMs() const { return double(longestNs_) / 1e6; }

private:
    int depth_ = 0;
    qint64 longestNs_ = 0;
};

WorkTimedApplication& application()
{
    return *static_cast<WorkTimedApplication*>(QCoreApplication::instance());
}

void longestBlock(benchmark::State& state, QString (*make)())
{
    const QString markdown = make();
    qint64 longest = 0;
    double longestWork = 0;
    qint64 longestBuild = 0;
    for (auto _ : state) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* view = new Zarn::MarkdownView(&window);
        layout->addWidget(view);
        layout->addStretch(1);
        window.resize(800, 600);
        window.show();
        runFor(100);
        LatencyProbe probe;
        runFor(20);
        application().restart();
        QElapsedTimer build;
        build.start();
        application().time([&] { view->setMarkdownText(markdown); });
        while (view->isRendering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestBuild = std::max(longestBuild, build.elapsed());
        runFor(100);
        for (int width : {600, 900, 500, 1000, 700}) {
            application().time([&] { window.resize(width, 600); });
            runFor(100);
        }
        longest = std::max(longest, probe.longestMs());
        longestWork = std::max(longestWork, application().longestMs());
    }
    state.counters["longest_block_ms"] = double(longest);
    state.counters["longest_work_ms"] = longestWork;
    state.counters["build_ms"] = double(longestBuild);
}

}  // namespace

BENCHMARK_CAPTURE(longestBlock, tables, &tables)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, wide, &wide)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, long_row, &longRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, paragraph, &paragraph)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, quoted_table, &quotedTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, quoted_table_8k, &largeQuotedTable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(longestBlock, list_table, &listTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, nested_quotes, &nestedQuotes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, delimiter_lines, &delimiterLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, deep_quotes, &deepQuotes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, deep_lists, &deepLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, deep_quoted_lists, &deepQuotedLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, deep_quotes_20k, &deepQuotes20k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(longestBlock, deep_lists_20k, &deepLists20k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(longestBlock, deep_quoted_lists_32k, &deepQuotedLists32k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(longestBlock, combining_marks_4k, &combiningMarks4k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, combining_marks_8k, &combiningMarks8k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, combining_marks_16k, &combiningMarks16k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, skin_tones_8k, &skinTones8k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, toned_emoji_4k, &tonedEmoji4k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, nested_emphasis_20k, &nestedEmphasis)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(longestBlock, nested_strong_20k, &nestedStrong)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(longestBlock, long_word, &longWord)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, one_line, &oneLine)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    WorkTimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
