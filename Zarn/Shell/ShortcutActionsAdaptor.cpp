/*
 * Answers D-Bus calls for wallpapers with delayed replies. Each slot wraps its request in a
 * coroutine action and hands it to answer(), which serves it at once or, before start(), queues
 * it. serve() then clears old results, awaits the action, writes the image on a worker and sends
 * one reply, either path and content type or a named error. The slots' QString& outputs stay
 * unset, because the values travel in that reply.
 */
#include "ShortcutActionsAdaptor.h"

#include "ZarnKit/Intents/GetRandomWallpaperIntentHandler.h"
#include "ZarnKit/Intents/GetTodayWallpaperIntentHandler.h"
#include "ZarnKit/Intents/GetWallpaperIntentHandler.h"
#include "ZarnKit/Intents/IntentsError.h"
#include "ZarnKit/Logging.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Error.h"
#include "Platform/PrivateFolder.h"
#include "Platform/WorkerTask.h"

#include <QDBusError>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <functional>
#include <utility>

namespace Zarn {

namespace {
using ZarnKit::IntentFile;
using ZarnKit::IntentsError;

// The actions are coroutine lambdas: their captures live in the std::function
// that serve() keeps until the action has ended.

const QString kTagNameOption = QStringLiteral("tagName");

// Puts the short name behind the interface name, so "MissingWallpaper" ends up as the interface
// name followed by ".Error.MissingWallpaper".
QString errorName(const QString& name) { return ShortcutActionsAdaptor::interfaceName() + QStringLiteral(".Error.") + name; }

QString errorName(IntentsError::Case kind)
{
    switch (kind) {
    case IntentsError::Case::couldNotFetchWallpaper: return errorName(QStringLiteral("CouldNotFetchWallpaper"));
    case IntentsError::Case::invalidParameter: return errorName(QStringLiteral("InvalidParameter"));
    case IntentsError::Case::missingWallpaper: return errorName(QStringLiteral("MissingWallpaper"));
    case IntentsError::Case::downloadFailed: return errorName(QStringLiteral("DownloadFailed"));
    case IntentsError::Case::incompatibleVersion: return errorName(QStringLiteral("IncompatibleVersion"));
    }
    // Reached only by a value outside the cases above; it gets the same name as a failure that is
    // no IntentsError.
    return errorName(QStringLiteral("Failed"));
}

// Result folders of earlier calls that no caller can still be reading; true
// (for the worker that runs it).
bool removeOldResults(const QString& folder)
{
    // A folder goes only if it was last modified before this moment. With the limit of 600
    // seconds, a run at 12:10:00 removes a folder from 11:59:59 and keeps one from 12:00:00.
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addSecs(-ShortcutActionsAdaptor::kResultLifetimeSeconds);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // Links to folders are listed too; they are skipped because a recursive removal through one
    // would delete the contents of the folder it points to.
    for (const QFileInfo& entry : entries)
        if (!entry.isSymLink() && entry.lastModified().toUTC() < oldest) QDir(entry.filePath()).removeRecursively();
    return true;
}

// The file in a new folder of its own; its path. Throws
// Platform::FileSystemError or Platform::SimpleError.
QString writeResult(const QString& folder, const IntentFile& file)
{
    const QString callFolder = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    Platform::makePrivateFolder(folder);
    Platform::makePrivateFolder(callFolder);
    const QString path = QDir(callFolder).filePath(file.fileName);
    if (const auto failure = Platform::writeFileAtomically(path, file.data, 0600)) {
        // Takes the call's folder away again, so a failed write leaves no empty or partial result
        // behind.
        QDir(callFolder).removeRecursively();
        throw Platform::SimpleError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + *failure);
    }
    return path;
}
}  // namespace

ShortcutActionsAdaptor::ShortcutActionsAdaptor(QObject* busObject, QDBusConnection bus)
    : QDBusAbstractAdaptor(busObject), bus_(std::move(bus))
{
}

QString ShortcutActionsAdaptor::resultsFolder() { return Platform::AppPaths::cachesFolder() + QStringLiteral("/shortcuts"); }

void ShortcutActionsAdaptor::start()
{
    // Set before the queue is replayed, so a call that arrives meanwhile is served directly and
    // not appended to a queue nobody will run again.
    started_ = true;
    // The queue is moved out first: the loop walks a list that no call can change, and a second
    // start() finds nothing to repeat.
    const auto waiting = std::exchange(waiting_, {});
    for (const auto& call : waiting) call();
}

void ShortcutActionsAdaptor::GetTodayWallpaper(const QDBusMessage& message, QString&, QString&)
{
    answer(message, []() -> QCoro::Task<IntentFile> {
        ZarnKit::GetTodayWallpaperIntentHandler handler;
        IntentFile file = co_await handler.perform();
        co_return file;
    });
}

void ShortcutActionsAdaptor::GetRandomWallpaper(bool fromFavorites, const QVariantMap& options,
                                                const QDBusMessage& message, QString&, QString&)
{
    // Stays empty when the option is absent, which is distinct from a tag name that is given but
    // empty.
    std::optional<QString> tagName;
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (it.key() != kTagNameOption || it.value().typeId() != QMetaType::QString) {
            // A refused call never reaches answer(), so it is marked as delayed here, or Qt would
            // send its own reply as well. The error goes out even before start(). An option
            // "limit", for example, is answered with "Unknown option or not a string: limit".
            message.setDelayedReply(true);
            bus_.send(message.createErrorReply(QDBusError::InvalidArgs,
                                               QStringLiteral("Unknown option or not a string: ") + it.key()));
            return;
        }
        tagName = it.value().toString();
    }
    answer(message, [fromFavorites, tagName]() -> QCoro::Task<IntentFile> {
        ZarnKit::GetRandomWallpaperIntentHandler handler;
        IntentFile file = co_await handler.perform(fromFavorites, tagName);
        co_return file;
    });
}

void ShortcutActionsAdaptor::GetWallpaper(const QString& id, const QDBusMessage& message, QString&, QString&)
{
    answer(message, [id]() -> QCoro::Task<IntentFile> {
        // fromRaw throws inside the action, so a bad id is answered like any failure.
        ZarnKit::GetWallpaperIntentHandler handler;
        ZarnKit::GetWallpaperIntentId choice = ZarnKit::GetWallpaperIntentId::fromRaw(id);
        ZarnKit::GetWallpaperIntentOptions options;
        IntentFile file = co_await handler.perform(std::move(choice), std::move(options));
        co_return file;
    });
}

void ShortcutActionsAdaptor::answer(const QDBusMessage& message, Action action)
{
    message.setDelayedReply(true);
    // The closure owns copies of all it needs, since it may run long after the slot has returned.
    auto call = [bus = bus_, message, action = std::move(action)] {
        // Dropping the task does not stop the coroutine; QCoro lets it run on to its end.
        [[maybe_unused]] auto serving = serve(bus, message, action);
    };
    if (started_)
        call();
    else
        waiting_.append(std::move(call));
}

// The parameters are taken by value on purpose: they live in the coroutine's frame, while the
// closure that made the call may be destroyed at the first suspension, as when start() frees its
// list. The action must outlive its own coroutine, which reads the lambda's captures.
QCoro::Task<> ShortcutActionsAdaptor::serve(QDBusConnection bus, QDBusMessage message, Action action)
{
    const QString folder = resultsFolder();
    QDBusMessage reply;
    // The disk work runs off the main thread: a result is written and synced.
    // (Bound functions, not lambdas: a lambda in a coroutine has no linkage.)
    QCoro::Task<bool> tidying = Platform::runOnWorker(std::bind_front(removeOldResults, folder));
    // Awaited before the action starts, so the clearing never overlaps with this call's own write.
    co_await std::move(tidying);
    try {
        auto running = action();
        const IntentFile file = co_await std::move(running);
        QCoro::Task<QString> writing = Platform::runOnWorker(std::bind_front(writeResult, folder, file));
        const QString path = co_await std::move(writing);
        reply = message.createReply(QVariantList{path, file.contentType});
    } catch (const IntentsError& error) {
        // This handler stands before the general one so that the action's own case picks the error
        // name. These failures are not logged here, unlike those below.
        reply = message.createErrorReply(errorName(error.kind()), error.localizedDescription());
    } catch (const std::exception& error) {
        ZarnKit::clog(ZarnKit::LogLevel::error, [&] {
            return QStringLiteral("Shortcut action %1 failed: %2").arg(message.member(), Platform::describeException(error));
        });
        // The current exception exists only inside the handler, so its description is taken here
        // and not after the block.
        reply = message.createErrorReply(errorName(QStringLiteral("Failed")), Platform::localizedDescriptionOf(std::current_exception()));
    }
    bus.send(reply);
}

}  // namespace Zarn

#include "moc_ShortcutActionsAdaptor.cpp"
