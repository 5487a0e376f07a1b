// Cost of the public API client's per-request work: signing one bearer token
// and decoding one wallpaper record.
#include "ZarnPublicAPI/ZarnRequestSigner.h"
#include "ZarnPublicAPI/ZarnWallpaper.h"

#include <benchmark/benchmark.h>

using namespace ZarnPublicAPI;

namespace {
// The token is a QString of 900 equal characters, so the context has a realistic size while every
// run signs the same input.
ZarnRequestContext benchContext()
{
    return {
        .issuer = QStringLiteral("com.zarn.app"),
        .subject = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
        .authToken = QString(900, QLatin1Char('a')),  // about the size of an access token
        .metadata = {.lang = "en-GB", .build = "42", .region = "GB", .osVersion = "Debian GNU/Linux 12",
                     .timezone = "Europe/London", .deviceSize = "2560x1440"},
    };
}

// The adjacent raw literals join into one JSON object without line breaks, since each piece closes
// before its newline. The size taken for the throughput figure is therefore that of the JSON
// alone.
const QByteArray kWallpaperJson = R"({"id":1001,"imageUrl":"https://img.example/images/1001?size=2560x1440",)"
                                  R"("deviceImageUrl":"https://img.example/images/1001?size=1920x1080",)"
                                  R"("mediumThumbnail":"https://img.example/images/1001?size=640x360",)"
                                  R"("smallThumbnail":"https://img.example/images/1001?size=320x180",)"
                                  R"("author":{"id":7,"name":"Ada Brennan","avatar":"https://img.example/a/7.png",)"
                                  R"("website":"https://example.org/ada","showName":true},)"
                                  R"("identifier":"zarn-media-1001","meta":{"authorId":7,"authorName":"Ada Brennan",)"
                                  R"("description":"Morning fog over a quiet lake","tags":["Nature","Lake","Fog"],)"
                                  R"("collections":["Calm","Water"]}})";

// The context, the secret and the time are prepared before the loop, so that an iteration measures
// the signing call and not the building of its arguments.
void signOneToken(benchmark::State& state)
{
    const ZarnRequestContext context = benchContext();
    const QByteArray secret = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");
    // One time stamp serves all iterations, which keeps the clock read out of the measured time.
    const Platform::Timestamp now = Platform::Timestamp::now();
    for (auto _ : state) benchmark::DoNotOptimize(ZarnRequestSigner::authorizationToken(context, secret, now));
}
BENCHMARK(signOneToken);

void decodeOneWallpaper(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Platform::Json::decode<ZarnWallpaper>(kWallpaperJson));
    // Must follow the loop, when the iteration count is final. Iterations times the record's size
    // gives the total from which the library reports bytes per second.
    state.SetBytesProcessed(state.iterations() * kWallpaperJson.size());
}
BENCHMARK(decodeOneWallpaper);
}  // namespace

BENCHMARK_MAIN();
