// The tray menu opened 100 times while another program keeps the disk busy
// (a thread writing 4 MiB and syncing it, over and over, in the same folder
// as the settings): the longest time the GUI thread does not come back to its
// event loop (a 1 ms timer's longest gap). Each opening is an activation, and
// the activation count is a settings change. The goal is under 50 ms. The
// menu's first showing comes before the count.
//
//   bash scripts/with-test-session.sh build/bench/zarn-bench-menu-opening
//
// The settings and the disk load live in a temporary folder under the
// working folder (a real disk: /tmp may be memory).
#include "GuiThreadLatency.h"

#include "Zarn/Shell/ScenePhase.h"

#include "ZarnKit/AppConfig.h"
#include "ZarnKit/ReviewManager.h"

#include "Velmora/App.h"

#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Writes and syncs a file again and again until it goes.
class DiskLoad {
public:
    explicit DiskLoad(const QString& folder)
        : path_(QFile::encodeName(folder + QStringLiteral("/load.bin")).toStdString()), thread_([this] { run(); })
    {
    }
    ~DiskLoad()
    {
        stop_ = true;
        thread_.join();
        ::unlink(path_.c_str());
    }
    DiskLoad(const DiskLoad&) = delete;
    DiskLoad& operator=(const DiskLoad&) = delete;

private:
    void run()
    {
        const std::string chunk(4 * 1024 * 1024, 'z');
        while (!stop_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) return;
            const bool written = ::write(fd, chunk.data(), chunk.size()) == ssize_t(chunk.size());
            ::fsync(fd);
            ::close(fd);
            if (!written) return;
        }
    }

    std::string path_;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

void menuOpenings(benchmark::State& state)
{
    using namespace ZarnBench;
    QMenu menu;
    for (const char* title : {"Set Today's Wallpaper", "Set a Random Wallpaper", "Settings…", "About", "Quit"})
        menu.addAction(QString::fromUtf8(title));
    // As the program's scene phase follows the menu (without the work of
    // its active phase, which asks the network).
    Zarn::ScenePhase phase([] {});
    QObject::connect(&menu, &QMenu::aboutToShow, &phase, [&phase] { phase.handleScenePhase(Zarn::ScenePhase::Phase::active); });
    QObject::connect(&menu, &QMenu::aboutToHide, &phase, [&phase] { phase.handleScenePhase(Zarn::ScenePhase::Phase::inactive); });

    qint64 longest = 0;
    for (auto _ : state) {
        DiskLoad load(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")));
        // The first showing makes the menu's window and loads its fonts,
        // whatever the disk does: not counted.
        menu.popup(QPoint(10, 10));
        runFor(100);
        menu.hide();
        runFor(500);
        LatencyProbe probe;
        for (int opening = 0; opening < 100; ++opening) {
            menu.popup(QPoint(10, 10));
            runFor(30);
            menu.hide();
            runFor(20);
        }
        longest = std::max(longest, probe.longestMs());
    }
    Platform::UserDefaults::flushAll();
    state.counters["longest_block_ms"] = double(longest);
}

}  // namespace

BENCHMARK(menuOpenings)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/zarn-bench-menu-XXXXXX"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = home.path() + u'/' + QString::fromLatin1(variable);
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
    QApplication app(argc, argv);
    Platform::Keychain::setDefaultBackend(Platform::makeInMemoryKeychainBackend());
    Velmora::App::shared().setup(std::make_shared<ZarnKit::MainAppConfig>());
    ZarnKit::ReviewManager::shared().setup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
