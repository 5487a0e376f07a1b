// The Markdown view under server texts that are slow to parse and lay out:
// the longest time the GUI thread does not come back to its event loop
// (a 1 ms timer's longest gap) while a view in a window takes the text,
// shows it and is resized five times. The goal is never more than 100 ms.
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-markdown-view
//
// tables     120 KB of tables (a header every 50 rows) whose cells hold
//            autolinks, addresses and mail addresses
// wide       a 2000-column header over 1-cell rows (each row is padded)
// long row   one table row of 15,000 cells
// paragraph  120 KB of words and autolinks without a line break
#include "Zarn/Common/MarkdownView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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

// The longest gap between the timeouts of a 1 ms timer.
class LatencyProbe {
public:
    LatencyProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        clock_.start();
        timer_.start();
    }
    qint64 longestMs() const { return std::max(longest_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

void runFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void longestBlock(benchmark::State& state, QString (*make)())
{
    const QString markdown = make();
    qint64 longest = 0;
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
        view->setMarkdownText(markdown);
        while (view->isRendering()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runFor(100);
        for (int width : {600, 900, 500, 1000, 700}) {
            window.resize(width, 600);
            runFor(100);
        }
        longest = std::max(longest, probe.longestMs());
    }
    state.counters["longest_block_ms"] = double(longest);
}

}  // namespace

BENCHMARK_CAPTURE(longestBlock, tables, &tables)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, wide, &wide)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, long_row, &longRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(longestBlock, paragraph, &paragraph)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
