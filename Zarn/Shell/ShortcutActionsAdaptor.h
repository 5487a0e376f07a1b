#pragma once

#include "ZarnKit/Intents/IntentFile.h"

#include <QCoroTask>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace Zarn {

// The shortcut actions on the single instance's bus object, for scripts and
// desktop automation: each method answers the path of an image file it wrote
// and the file's content type.
//
// Every call writes into a folder of its own,
// `<caches>/shortcuts/<call id>/<wallpaper id>.jpg` (folders 0700, the file
// 0600), so overlapping calls never share a file; every call removes result
// folders older than ten minutes. Failures are D-Bus errors named
// "com.tavelorn.zarn.Shortcuts.Error.<case>" with the action's message: the
// action's own case (CouldNotFetchWallpaper, InvalidParameter,
// MissingWallpaper, DownloadFailed, IncompatibleVersion), else Failed.
class ShortcutActionsAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tavelorn.zarn.Shortcuts")
public:
    static constexpr int kResultLifetimeSeconds = 600;

    // Made before the bus object is registered; calls wait until start().
    ShortcutActionsAdaptor(QObject* busObject, QDBusConnection bus);

    static QString interfaceName() { return QStringLiteral("com.tavelorn.zarn.Shortcuts"); }
    // Where the results go.
    static QString resultsFolder();

    // Serves the calls that arrived before, in order, and every later one.
    void start();

public slots:
    // Today's wallpaper.
    void GetTodayWallpaper(const QDBusMessage& message, QString& path, QString& contentType);
    // A random wallpaper: among the favourites, or of the whole catalogue or
    // of the tag named by the option "tagName" (s; an empty name counts).
    // Any other option, or a "tagName" that is no string, is InvalidArgs.
    void GetRandomWallpaper(bool fromFavorites, const QVariantMap& options, const QDBusMessage& message,
                            QString& path, QString& contentType);
    // The wallpaper named by its text form: "today", "random",
    // "random.<tag>", "favorites" or a wallpaper id.
    void GetWallpaper(const QString& id, const QDBusMessage& message, QString& path, QString& contentType);

private:
    using Action = std::function<QCoro::Task<ZarnKit::IntentFile>()>;

    void answer(const QDBusMessage& message, Action action);
    static QCoro::Task<> serve(QDBusConnection bus, QDBusMessage message, Action action);

    QDBusConnection bus_;
    bool started_ = false;
    QList<std::function<void()>> waiting_;
};

}  // namespace Zarn
