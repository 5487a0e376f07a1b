// zarn itself, started as the shortcut tests start it (a session bus of its
// own, the local catalogue server in this process), answering the shortcut
// action GetTodayWallpaper over D-Bus when today's record is large:
//
//   today_ms/<shape>  one call's time (median of 5): today's record with an
//                     object of about 2 MiB whose members come in descending
//                     key order, its texts plain or one of them holding a raw
//                     U+FEFF; and the plain small record
//   gui_gap_ms/shortcuts_1000
//                     1,000 calls at once with the small record: the longest
//                     time zarn's GUI thread took to answer meanwhile
//                     (GuiThreadGaps.h), and the time until the last answer
//   rss_idle_MiB      zarn's resident memory 20 s after it started
//   burst/<N>         N calls at once, each answered with a record of nearly
//                     4 MiB: the time until the last answer, zarn's peak resident memory
//                     (VmHWM) and its resident memory 120 s after the last
//                     answer. Goal: within twice the idle figure then.
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-real-zarn-answers
#include "GuiThreadGaps.h"
#include "ProcessMemory.h"

#include "CatalogueServer.h"

#include "Platform/BoundedReplyBody.h"

#include "tests/support/BusDaemon.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QByteArray kSecret = QByteArrayLiteral("bench-secret-0123456789abcdefghij");
const QString kTodayPath = QStringLiteral("/v3/wallpapers/today");

// The members zarn needs of today's record, its pictures on `origin`.
QByteArray todayMembers(const QString& origin)
{
    const QByteArray images = origin.toUtf8() + "/images/1003?size=";
    return "\"id\":1003,\"imageUrl\":\"" + images + "2560x1440\",\"largeThumbnail\":\"" + images +
           "1280x720\",\"mediumThumbnail\":\"" + images + "640x360\",\"smallThumbnail\":\"" + images +
           "320x180\",\"date\":\"2024-05-01\"";
}

// Today's record with an unknown object of about `bytes` whose members come
// in descending key order; with `byteOrderMark`, its first text holds U+FEFF.
QByteArray descendingToday(const QString& origin, qsizetype bytes, bool byteOrderMark)
{
    QByteArray body = "{" + todayMembers(origin) + ",\"extra\":{";
    const qsizetype members = bytes / 24;
    for (qsizetype i = members; i > 0; --i) {
        body += "\"m" + QByteArray::number(i).rightJustified(9, '0') + "\":\"";
        body += (byteOrderMark && i == members) ? QByteArray("\xEF\xBB\xBF") : QByteArray("v");
        body += i > 1 ? "\"," : "\"";
    }
    return body + "}}";
}

// Today's record with an unknown array of small objects, just under the body limit.
QByteArray largeToday(const QString& origin)
{
    const qsizetype size = Platform::kMaximumJSONBodySize - 1024;
    QByteArray body = "{" + todayMembers(origin) + ",\"extra\":[";
    body.reserve(size + 16);
    for (bool first = true; body.size() + 12 < size; first = false) body += first ? "{\"k\":1}" : ",{\"k\":1}";
    return body + "]}";
}

class Bench {
public:
    bool start()
    {
        if (!bus_.isRunning()) return fail("no session bus: " + bus_.failure());
        origin_ = server_.start().toString();
        QProcessEnvironment variables = environment_.processEnvironment();
        variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_HOST"), origin_);
        variables.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), QString::fromLatin1(kSecret));
        zarn_.setProcessEnvironment(variables);
        zarn_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ZarnTest::endWithTest(zarn_);
        zarn_.start(QStringLiteral(ZARN_EXECUTABLE));
        if (!QTest::qWaitFor([&] { return environment_.zarnLog().contains(QStringLiteral("]: Started\n")); }, 30000))
            return fail(QStringLiteral("zarn did not start"));
        return true;
    }

    ~Bench() { ZarnTest::stopProcess(zarn_); }

    QString origin() const { return origin_; }
    QString busAddress() const { return bus_.address(); }
    qint64 pid() const { return zarn_.processId(); }
    void answerToday(const QByteArray& body)
    {
        server_.setFault(kTodayPath, {.status = 200, .body = body, .contentType = QByteArray("application/json")});
    }

    // `count` calls at once, at most kCallsPerConnection over each connection
    // (the bus's own limit of pending replies); the time until the last
    // answer in ms, or -1 when one failed.
    qint64 callsAtOnce(int count)
    {
        constexpr int kCallsPerConnection = 64;
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.tavelorn.zarn"), QStringLiteral("/com/tavelorn/zarn"),
                                                           QStringLiteral("com.tavelorn.zarn.Shortcuts"),
                                                           QStringLiteral("GetTodayWallpaper"));
        std::vector<QDBusPendingCall> calls;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < count; ++i) {
            QDBusConnection connection = QDBusConnection::connectToBus(
                bus_.address(), QStringLiteral("bench-%1").arg(i / kCallsPerConnection));
            calls.push_back(connection.asyncCall(call, 600000));
        }
        // The catalogue server lives in this process: its event loop runs meanwhile.
        const bool ended = QTest::qWaitFor(
            [&] { return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isFinished(); }); }, 600000);
        const qint64 elapsed = clock.elapsed();
        for (const QDBusPendingCall& answered : calls) {
            if (!ended || answered.isError()) {
                std::fprintf(stderr, "a call failed: %s\n", qPrintable(answered.error().message()));
                return -1;
            }
        }
        return elapsed;
    }

private:
    ZarnTest::TestEnvironment environment_;
    ZarnTest::PrivateBus bus_;
    ZarnTesting::CatalogueServer server_{kSecret};
    QProcess zarn_;
    QString origin_;

    static bool fail(const QString& why)
    {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return false;
    }
};

qint64 medianCall(Bench& bench)
{
    std::vector<qint64> times;
    for (int i = 0; i < 5; ++i) times.push_back(bench.callsAtOnce(1));
    std::sort(times.begin(), times.end());
    return times.front() < 0 ? -1 : times[times.size() / 2];
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Bench bench;
    if (!bench.start()) return 1;

    bench.answerToday("{" + todayMembers(bench.origin()) + "}");
    std::printf("today_ms/small              %lld\n", static_cast<long long>(medianCall(bench)));
    for (const bool byteOrderMark : {false, true}) {
        bench.answerToday(descendingToday(bench.origin(), 2 * 1024 * 1024, byteOrderMark));
        std::printf("today_ms/descending_2MiB%s %lld\n", byteOrderMark ? "_feff " : "      ",
                    static_cast<long long>(medianCall(bench)));
    }
    std::fflush(stdout);

    bench.answerToday("{" + todayMembers(bench.origin()) + "}");
    ZarnBench::GuiThreadGaps gaps(bench.busAddress());
    gaps.start();
    const qint64 answered = bench.callsAtOnce(1000);
    std::printf("gui_gap_ms/shortcuts_1000   %lld all_answered_ms=%lld\n", static_cast<long long>(gaps.stop()),
                static_cast<long long>(answered));
    std::fflush(stdout);

    QTest::qWait(20000);
    const double idle = ZarnBench::memoryMiB("VmRSS", bench.pid());
    std::printf("rss_idle_MiB                %.1f\n", idle);
    std::fflush(stdout);

    bench.answerToday(largeToday(bench.origin()));
    for (const int count : {16, 256}) {
        const qint64 longest = bench.callsAtOnce(count);
        const double peak = ZarnBench::memoryMiB("VmHWM", bench.pid());
        QTest::qWait(120000);
        const double after = ZarnBench::memoryMiB("VmRSS", bench.pid());
        std::printf("burst/%-3d all_answered_ms=%lld peak_rss_MiB=%.1f rss_120s_after_MiB=%.1f (%.2fx idle)\n", count,
                    static_cast<long long>(longest), peak, after, after / idle);
        std::fflush(stdout);
    }
    return 0;
}
