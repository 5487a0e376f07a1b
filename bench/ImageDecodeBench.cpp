// Decoding a 6K JPEG for a 150-pixel thumbnail: the image pipeline's scaled
// read against a full decode followed by a smooth scale.
#include "ZarnKit/Images/ImagePipeline.h"

#include "JpegImage.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// Compares two ways from the same JPEG bytes to a small image: decoding all pixels and then
// scaling, or handing the target size to ImagePipeline::decode. Both take the bytes from one
// shared buffer before their loops start, so generating the JPEG is not timed.
const QSize kOriginal(6016, 3384);
const QSize kThumbnail(150, 150);

const QByteArray& sixK()
{
    static const QByteArray bytes = ZarnTesting::generateJpeg(6016, kOriginal);
    return bytes;
}

void fullDecodeThenScale(benchmark::State& state)
{
    const QByteArray& bytes = sixK();
    for (auto _ : state) {
        const QImage full = QImage::fromData(bytes, "JPEG");
        // Expanding covers the target box instead of fitting inside it: 6016x3384 for 150x150
        // gives a height of 150 and a width of about 266.
        QImage thumbnail = full.scaled(kThumbnail, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(thumbnail);
    }
    state.SetLabel(QStringLiteral("%1 bytes").arg(bytes.size()).toStdString());
}

void scaledRead(benchmark::State& state)
{
    const QByteArray& bytes = sixK();
    for (auto _ : state) {
        QImage thumbnail = ZarnKit::ImagePipeline::decode(bytes, kThumbnail);
        benchmark::DoNotOptimize(thumbnail);
    }
    // One more decode outside the timed loop, only to report the size the pipeline really returns.
    const QImage once = ZarnKit::ImagePipeline::decode(bytes, kThumbnail);
    state.SetLabel(QStringLiteral("decoded %1x%2").arg(once.width()).arg(once.height()).toStdString());
}

BENCHMARK(fullDecodeThenScale)->Unit(benchmark::kMillisecond);
BENCHMARK(scaledRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
