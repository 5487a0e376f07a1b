// API answers of nearly 4 MiB (the JSON body limit), fetched and decoded
// through the real clients against the local catalogue server on loopback:
// the longest time the GUI thread does not come back to its event loop (a
// 1 ms timer's longest gap) and the growth of the process's peak memory
// while it does. The goal is under 50 ms.
//
//   build/bench/zarn-bench-api-decode
//
// today objects   today's record with an unknown member holding an array
//                 of small objects
// today text      today's record whose identifier is one 4 MiB text
// detail tags     a wallpaper whose metadata holds some 600,000 tags
// batch           the newer API's random batch: some 8,000 wallpapers,
//                 through the HTTP layer's decode
// change_alone    a wallpaper change's own work with nothing else running:
//                 today's small record fetched (from a server of its own)
//                 and decoded, then a 4K picture decoded on Qt's pool, as
//                 the apply path does; change_ms is the median
// change_in_burst the same change started once sixteen "detail tags"
//                 answers, fetched at once, have begun to decode: change_ms
//                 (goal: within 0.1 s of change_alone), the decoding pool's own
//                 high-water marks, the peak memory's growth over the whole
//                 burst (goal: bounded by the pool's budget, whatever the
//                 number of cores)
// descending_members/MiB/beside
//                 the reader alone (Platform::Json::parseValue) on one object
//                 of that many MiB whose members come in descending key
//                 order, its first text plain (beside 0) or holding a raw
//                 U+FEFF (1), or the object beside an integer text below
//                 -2^63 (2), which makes the reader build the tree itself
// The server runs on a thread of its own, so that only the client's work
// counts on the GUI thread.
#include "BenchSupport.h"
#include "GuiThreadLatency.h"
#include "ProcessMemory.h"

#include "CatalogueServer.h"

#include "ZarnKit/API/HTTPSession.h"
#include "ZarnPublicAPI/ZarnPublicAPIClient.h"
#include "ZarnPublicAPI/ZarnRequestSigner.h"
#include "ZarnPublicAPI/ZarnTodayWallpaper.h"
#include "ZarnPublicAPI/ZarnWallpaper.h"

#include "ZarnKit/Images/ImagePipeline.h"

#include "Platform/Await.h"
#include "Platform/BoundedReplyBody.h"
#include "Platform/DecodingPool.h"
#include "Platform/Json.h"
#include "Platform/Timestamp.h"
#include "Platform/WorkerTask.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

using ZarnPublicAPI::ZarnPublicAPIClient;

const QByteArray kSecret = QByteArrayLiteral("bench-secret-0123456789abcdefghij");
constexpr qsizetype kSize = Platform::kMaximumJSONBodySize - 1024;

const QByteArray kTodayMembers =
    R"("id":1003,"imageUrl":"http://127.0.0.1/images/1003","largeThumbnail":"http://127.0.0.1/l",)"
    R"("mediumThumbnail":"http://127.0.0.1/m","smallThumbnail":"http://127.0.0.1/s","date":"2024-05-01")";

QByteArray wallpaperJSON(qint64 id, const QByteArray& meta = {})
{
    return "{\"id\":" + QByteArray::number(id) +
           R"(,"imageUrl":"http://127.0.0.1/images/a","mediumThumbnail":"http://127.0.0.1/m",)"
           R"("smallThumbnail":"http://127.0.0.1/s","author":{"id":9,"name":"Ada","showName":true},)"
           R"("meta":{"authorId":9,"description":"Morning fog over a quiet lake","tags":["Nature","Lake"]})" +
           meta + "}";
}

// `prefix`, then `element` repeated with commas up to kSize, then `suffix`.
QByteArray filled(const QByteArray& prefix, const QByteArray& element, const QByteArray& suffix)
{
    QByteArray body = prefix;
    body.reserve(kSize + element.size());
    for (bool first = true; body.size() + element.size() + suffix.size() + 1 < kSize; first = false) {
        if (!first) body += ',';
        body += element;
    }
    return body + suffix;
}

QByteArray todayObjects()
{
    return filled("{" + kTodayMembers + R"(,"extra":[)", R"({"k":1})", "]}");
}

QByteArray todayText()
{
    const QByteArray prefix = "{" + kTodayMembers + R"(,"identifier":")";
    return prefix + QByteArray(kSize - prefix.size() - 2, 'a') + "\"}";
}

QByteArray detailTags()
{
    return filled(R"({"id":1001,"imageUrl":"http://127.0.0.1/images/a","mediumThumbnail":"http://127.0.0.1/m",)"
                  R"("smallThumbnail":"http://127.0.0.1/s","meta":{"tags":[)",
                  R"("tag")", "]}}");
}

QByteArray batch()
{
    QByteArray body = "[";
    for (qint64 id = 1; body.size() < kSize - 600; ++id) body += (id > 1 ? "," : "") + wallpaperJSON(id);
    return body + "]";
}

// The catalogue server on a thread of its own, each path answering with its body.
class ServerThread {
public:
    explicit ServerThread(const QList<std::pair<QString, QByteArray>>& answers)
    {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(&context_, [&] {
            server_ = std::make_unique<ZarnTesting::CatalogueServer>(kSecret);
            for (const auto& [path, body] : answers)
                server_->setFault(path, {.status = 200, .body = body, .contentType = QByteArray("application/json")});
            baseURL_ = server_->start().toString() + QStringLiteral("/v3");
        }, Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(&context_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    QString baseURL() const { return baseURL_; }

private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;
    QString baseURL_;
};

ServerThread& server()
{
    static ServerThread thread({{QStringLiteral("/v3/wallpapers/today"), todayObjects()},
                                {QStringLiteral("/v3/text/wallpapers/today"), todayText()},
                                {QStringLiteral("/v3/wallpapers/1001"), detailTags()},
                                {QStringLiteral("/v3/wallpapers/randoms"), batch()}});
    return thread;
}

// The change's own server: the burst's answers are not written before its answer.
ServerThread& changeServer()
{
    static ServerThread thread({{QStringLiteral("/v3/wallpapers/today"), "{" + kTodayMembers + "}"}});
    return thread;
}

QNetworkAccessManager& manager()
{
    static QNetworkAccessManager manager;
    return manager;
}

ZarnPublicAPI::ZarnRequestContext context()
{
    return {.issuer = QStringLiteral("bench"), .subject = QStringLiteral("bench"), .authToken = std::nullopt,
            .metadata = {.lang = "en", .build = "1", .region = "GB", .osVersion = "12", .timezone = "UTC",
                         .deviceSize = "unknown"}};
}

std::unique_ptr<ZarnPublicAPIClient> client(const QString& path = {}, ServerThread& answering = server())
{
    return std::make_unique<ZarnPublicAPIClient>(
        ZarnPublicAPI::ZarnPublicAPIConfiguration{.baseURL = QUrl(answering.baseURL() + path), .jwtSecret = kSecret},
        &manager(), []() -> QCoro::Task<ZarnPublicAPI::ZarnRequestContext> { co_return context(); });
}

using ZarnBench::memoryKiB;

// The peak's growth is that of the first fetch: the allocator keeps what a
// fetch gave back for the next. Run one shape a process for it
// (--benchmark_filter=today_objects).
void longestBlock(benchmark::State& state, const std::function<void()>& fetch)
{
    server();  // started before anything is measured
    qint64 longest = 0;
    std::optional<qint64> growth;
    for (auto _ : state) {
        ZarnBench::LatencyProbe probe;
        ZarnBench::runFor(20);
        ZarnBench::resetPeakMemory();
        const qint64 before = memoryKiB("VmRSS");
        fetch();
        if (!growth) growth = memoryKiB("VmHWM") - before;
        longest = std::max(longest, probe.longestMs());
    }
    state.counters["longest_block_ms"] = double(longest);
    state.counters["peak_growth_MiB"] = double(growth.value_or(0)) / 1024;
}

void todayObjectsFetch() { benchmark::DoNotOptimize(Platform::waitFor(client()->fetchTodayWallpaper()).id); }
void todayTextFetch() { benchmark::DoNotOptimize(Platform::waitFor(client(QStringLiteral("/text"))->fetchTodayWallpaper()).id); }
void detailTagsFetch() { benchmark::DoNotOptimize(Platform::waitFor(client()->fetchWallpaperDetail(1001)).id); }

void batchFetch()
{
    static const ZarnKit::HTTPSession session(&manager());
    const QString token = ZarnPublicAPI::ZarnRequestSigner::authorizationToken(context(), kSecret, Platform::Timestamp::now());
    ZarnKit::HTTPRequest request{.url = server().baseURL() + QStringLiteral("/wallpapers/randoms"),
                                 .headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + token.toLatin1()}}};
    benchmark::DoNotOptimize(Platform::waitFor(session.decode<QList<ZarnPublicAPI::ZarnWallpaper>>(std::move(request))).size());
}

// A 4K photograph-sized JPEG, made without a display.
const QByteArray& picture()
{
    static const QByteArray bytes = [] {
        QImage image(3840, 2160, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return jpeg;
    }();
    return bytes;
}

// A change's own work: today's record, then its picture decoded for the screen.
QCoro::Task<qint64> change()
{
    QElapsedTimer elapsed;
    elapsed.start();
    const std::unique_ptr<ZarnPublicAPIClient> today = client({}, changeServer());
    QCoro::Task<ZarnPublicAPI::ZarnTodayWallpaper> fetching = today->fetchTodayWallpaper();
    const ZarnPublicAPI::ZarnTodayWallpaper record = co_await std::move(fetching);
    qint64 id = record.id;  // DoNotOptimize wants a value it may change
    benchmark::DoNotOptimize(id);
    QCoro::Task<QImage> decoding =
        Platform::runOnWorker([] { return ZarnKit::ImagePipeline::decode(picture(), QSize(3840, 2160)); });
    const QImage shown = co_await std::move(decoding);
    benchmark::DoNotOptimize(shown.width());
    co_return elapsed.elapsed();
}

void changeAlone(benchmark::State& state)
{
    changeServer();
    picture();
    std::vector<double> times;
    for (auto _ : state) times.push_back(double(Platform::waitFor(change())));
    state.counters["change_ms"] = ZarnBench::median(times);
}

QCoro::Task<> fetchAll(std::vector<QCoro::Task<ZarnPublicAPI::ZarnWallpaper>> fetches)
{
    for (auto& fetching : fetches) {
        const ZarnPublicAPI::ZarnWallpaper wallpaper = co_await std::move(fetching);
        qint64 id = wallpaper.id;
        benchmark::DoNotOptimize(id);
    }
}

void changeInBurst(benchmark::State& state)
{
    server();
    changeServer();
    picture();
    Platform::DecodingPool& pool = Platform::DecodingPool::shared();
    std::vector<double> times;
    std::optional<qint64> growth;
    Platform::DecodingPool::Peaks peaks;
    for (auto _ : state) {
        ZarnBench::resetPeakMemory();
        pool.resetPeaks();
        const qint64 before = memoryKiB("VmRSS");
        const std::unique_ptr<ZarnPublicAPIClient> details = client();
        std::vector<QCoro::Task<ZarnPublicAPI::ZarnWallpaper>> fetches;
        for (int i = 0; i < 16; ++i) fetches.push_back(details->fetchWallpaperDetail(1001));
        QCoro::Task<> burst = fetchAll(std::move(fetches));
        QElapsedTimer waiting;
        waiting.start();
        while (pool.peaks().threads == 0 && waiting.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        times.push_back(double(Platform::waitFor(change())));
        Platform::waitFor(std::move(burst));
        if (!growth) growth = memoryKiB("VmHWM") - before;
        peaks = pool.peaks();
    }
    state.counters["change_ms"] = ZarnBench::median(times);
    state.counters["peak_growth_MiB"] = double(growth.value_or(0)) / 1024;
    state.counters["pool_peak_threads"] = peaks.threads;
    state.counters["pool_peak_MiB"] = double(peaks.bytes) / (1024 * 1024);
}

enum class Beside { nothing, feff, wideInteger };

// One object of about `mebibytes` MiB, its keys in descending order.
QByteArray descendingMembers(qint64 mebibytes, Beside beside)
{
    const qint64 size = mebibytes * 1024 * 1024;
    QByteArray body = beside == Beside::feff ? QByteArray("{\"~\":\"a\xEF\xBB\xBF\"") : QByteArray("{\"~\":\"a\"");
    body.reserve(size + 64);
    for (qint64 i = size / 8; body.size() < size - 32; --i) body += ",\"k" + QByteArray::number(i).rightJustified(9, '0') + "\":1";
    body += '}';
    return beside == Beside::wideInteger ? "[-99999999999999999999," + body + "]" : body;
}

void descendingMembersDecode(benchmark::State& state)
{
    const QByteArray body = descendingMembers(state.range(0), Beside(state.range(1)));
    for (auto _ : state) {
        QJsonValue value = Platform::Json::parseValue(body);
        benchmark::DoNotOptimize(value);
    }
    state.counters["body_MiB"] = double(body.size()) / (1024 * 1024);
}

}  // namespace

BENCHMARK(descendingMembersDecode)
    ->Name("descending_members")
    ->ArgNames({"MiB", "beside"})
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(changeAlone)->Name("change_alone")->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();
BENCHMARK(changeInBurst)->Name("change_in_burst")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(longestBlock, today_objects, todayObjectsFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(longestBlock, today_text, todayTextFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(longestBlock, detail_tags, detailTagsFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(longestBlock, batch, batchFetch)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
