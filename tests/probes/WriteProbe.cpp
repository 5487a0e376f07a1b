// A small program the tests start as a separate process to write settings,
// cache entries and the login item the way another process, or one under a
// file-size limit, would.
//
//   zarn-write-probe [--fsize-limit <bytes> [--die-at-limit]] <command>
//     defaults <suite> <key> <size>    store a text of <size> characters
//     defaults <suite> <key> remove    remove the key
//     defaults-many <suite> <prefix> <count>   store <prefix>0 ... one by one
//     defaults-and-quit <suite> <key> <size>   store the text and end at once, leaving
//                                      the write to the suite's going
//     defaults-and-end-busy <suite> <key> <size>  store the text and end as zarn does,
//                                      with a background task running past the end's patience
//     defaults-and-crash <suite> <key> <size>  store the text and crash at once
//                                      (a memory fault), with the program's crash handling
//     defaults-and-abort <suite> <key> <size>  the same, ending by abort()
//     cache <folder> <key> <size>      store an entry of <size> bytes in <folder>/store
//     login <status|on|off>            read or switch launch at login (for this program)
//
// Under --fsize-limit the process may not write files larger than the limit;
// SIGXFSZ is ignored, so writes fail with EFBIG, unless --die-at-limit leaves
// its default action: the process is killed in the middle of the write.
// Error lines of the settings layer go to the standard error. Prints
// {"ok": ..., "error": ...} ("login" adds "enabled": the state afterwards); exits 0 when every write succeeded, 1 when
// one failed, 2 on bad usage.
#include "ZarnKit/Mac/LaunchAtLoginService.h"

#include "Platform/CrashSettingsFlush.h"
#include "Platform/Error.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/ObjectCache.h"
#include "Platform/ProcessEnd.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

class StandardErrorSink : public Platform::LogSink {
public:
    void write(const Platform::LogRecord& record) override
    {
        std::fprintf(stderr, "%s\n", record.message.toUtf8().constData());
    }
};

int report(bool ok, const QString& error = {}, QJsonObject fields = {})
{
    fields.insert(QStringLiteral("ok"), ok);
    fields.insert(QStringLiteral("error"), error);
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    return ok ? 0 : 1;
}

int usage()
{
    std::fprintf(stderr, "usage: zarn-write-probe [--fsize-limit <bytes> [--die-at-limit]] "
                         "defaults <suite> <key> <size|remove> | defaults-and-<quit|end-busy|crash|abort> <suite> <key> <size> | defaults-many <suite> <prefix> <count> | "
                         "cache <folder> <key> <size> | login <status|on|off>\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Platform::LogRegistry::shared().add(std::make_shared<StandardErrorSink>(), Platform::kLogMaskAll);
    QStringList arguments = app.arguments().mid(1);
    rlim_t limit = 0;
    bool dieAtLimit = false;
    while (!arguments.isEmpty() && arguments.front().startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--fsize-limit") && !arguments.isEmpty()) {
            limit = arguments.takeFirst().toULongLong();
        } else if (option == QLatin1String("--die-at-limit")) {
            dieAtLimit = true;
        } else {
            return usage();
        }
    }
    const QString command = arguments.value(0);
    if (arguments.size() != (command == QLatin1String("login") ? 2 : 4)) return usage();

    // Everything the probe needs is loaded before the limit applies.
    Platform::UserDefaults* suite = nullptr;
    if (command.startsWith(QLatin1String("defaults"))) {
        suite = Platform::UserDefaults::suite(arguments[1]);
        if (!suite) return report(false, QStringLiteral("suite did not open"));
    }
    if (limit > 0) {
        if (!dieAtLimit) std::signal(SIGXFSZ, SIG_IGN);
        rlimit fileSize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return report(false, QStringLiteral("setrlimit failed"));
    }

    if (command == QLatin1String("defaults")) {
        const bool ok = arguments[3] == QLatin1String("remove")
                            ? suite->remove(arguments[2])
                            : suite->set(arguments[2], QString(arguments[3].toInt(), QLatin1Char('x')));
        return report(ok && suite->flush());
    }
    if (command == QLatin1String("defaults-and-quit")) {
        return report(suite->set(arguments[2], QString(arguments[3].toInt(), QLatin1Char('x'))));
    }
    if (command == QLatin1String("defaults-and-end-busy")) {
        QThreadPool::globalInstance()->start([] { QThread::sleep(5); });
        const int status = report(suite->set(arguments[2], QString(arguments[3].toInt(), QLatin1Char('x'))));
        return Platform::endProcess(
            status, {.backgroundTasks = std::chrono::milliseconds(300), .keychainChanges = std::chrono::milliseconds(2500)});
    }
    if (command == QLatin1String("defaults-and-crash") || command == QLatin1String("defaults-and-abort")) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        Platform::flushSettingsWhenCrashing();
        suite->set(arguments[2], QString(arguments[3].toInt(), QLatin1Char('x')));
        if (command.endsWith(QLatin1String("abort"))) std::abort();
        // A real fault, as a bad pointer gives, not a signal sent.
        auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        *page = 1;
        return report(false, QStringLiteral("did not crash"));
    }
    if (command == QLatin1String("defaults-many")) {
        for (int i = 0; i < arguments[3].toInt(); ++i) {
            if (!suite->set(arguments[2] + QString::number(i), i)) return report(false, QStringLiteral("key %1").arg(i));
        }
        return report(suite->flush());
    }
    if (command == QLatin1String("cache")) {
        using namespace Platform::ObjectCache;
        try {
            DiskConfig disk;
            disk.name = QStringLiteral("store");
            disk.directory = arguments[1];
            HybridStorage storage(disk, MemoryConfig{});
            storage.setData(arguments[2], QByteArray(arguments[3].toInt(), 'c'));
        } catch (const StorageError& error) {
            return report(false, error.describe());
        }
        return report(true);
    }
    if (command == QLatin1String("login")) {
        const QString action = arguments[1];
        QString error;
        try {
            if (action == QLatin1String("on") || action == QLatin1String("off")) {
                ZarnKit::LaunchAtLoginService::setEnabled(action == QLatin1String("on"));
            } else if (action != QLatin1String("status")) {
                return usage();
            }
        } catch (const Platform::Error& e) {
            error = e.describe();
        }
        return report(error.isEmpty(), error, {{QStringLiteral("enabled"), ZarnKit::LaunchAtLoginService::isEnabled()}});
    }
    return usage();
}
