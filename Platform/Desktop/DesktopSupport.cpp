/*
 * Gives the desktop backends common ground for D-Bus calls, picture paths, error texts and helper
 * programs. A D-Bus reply passes through call(), which turns anything but a proper reply into an
 * exception, and its arguments can then go to plainValue(), which strips D-Bus wrapping
 * recursively. Failures leave as DesktopBackendError or its D-Bus subclass, and their reach
 * separates trouble with one display from trouble with the whole desktop. The functions keep no
 * state between calls apart from constant lookup tables.
 */
#include "DesktopSupport.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>

namespace Platform {

// Names are compared whole, and one that is not listed counts against the display alone:
// org.freedesktop.DBus.Error.Failed gives Reach::display, NoReply gives Reach::desktop.
DesktopBackendError::Reach DesktopServiceError::reachOf(const QString& errorName)
{
    // Not on the bus (autostarted or not), gone while the call waited, no
    // answer within the time-out, or no bus at all.
    static const QStringList wholeDesktop{
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.DBus.Error.NoReply"),        QStringLiteral("org.freedesktop.DBus.Error.Timeout"),
        QStringLiteral("org.freedesktop.DBus.Error.TimedOut"),       QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
    };
    return wholeDesktop.contains(errorName) ? Reach::desktop : Reach::display;
}

namespace DesktopDBus {

// The parameters are taken by value because the coroutine outlives the caller's full expression;
// references to temporaries could dangle once it suspends.
QCoro::Task<QDBusMessage> call(QDBusConnection connection, QDBusMessage message, QString failureText)
{
    const QDBusPendingCall pending = connection.asyncCall(message, static_cast<int>(kCallTimeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString message = reply.errorMessage();
        // The text keeps the whole message, while the cause is cut to its first line:
        // "denied\ntrace" gives the cause "denied".
        throw DesktopServiceError(QStringLiteral("%1: %2").arg(failureText, message), reply.errorName(),
                                  message.section(QLatin1Char('\n'), 0, 0).trimmed());
    }
    co_return reply;
}

namespace {

// Reads one element at the argument's cursor and moves past it, so nested containers are consumed
// by recursion in the order they were sent.
QVariant plainArgument(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::BasicType:
        return plainValue(argument.asVariant());
    case QDBusArgument::VariantType: {
        QDBusVariant variant;
        argument >> variant;
        return plainValue(variant.variant());
    }
    case QDBusArgument::ArrayType:
    case QDBusArgument::StructureType: {
        // Remembered before entering, because currentType() then describes the first element
        // inside and could no longer choose the matching end call.
        const bool array = argument.currentType() == QDBusArgument::ArrayType;
        QVariantList items;
        array ? argument.beginArray() : argument.beginStructure();
        while (!argument.atEnd()) items.append(plainArgument(argument));
        array ? argument.endArray() : argument.endStructure();
        return items;
    }
    case QDBusArgument::MapType: {
        QVariantMap map;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // The key must be read before the value, as both come from the same cursor. Keys
            // become text, so an integer key 5 is stored as "5".
            const QVariant key = plainArgument(argument);
            const QVariant value = plainArgument(argument);
            argument.endMapEntry();
            map.insert(key.toString(), value);
        }
        argument.endMap();
        return map;
    }
    case QDBusArgument::MapEntryType:
    case QDBusArgument::UnknownType:
        break;
    }
    return {};
}

}  // namespace

// Works together with plainArgument() until no wrapper is left: a variant holding a variant
// holding 3 yields 3. Other types, QStringList among them, come back unchanged.
QVariant plainValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) return plainValue(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) return plainArgument(value.value<QDBusArgument>());
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) *it = plainValue(*it);
        return map;
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QVariantList list = value.toList();
        for (QVariant& item : list) item = plainValue(item);
        return list;
    }
    return value;
}

}  // namespace DesktopDBus

QString describeScreen(const DesktopScreen& screen)
{
    if (!screen.connector.isEmpty()) return screen.connector;
    //: How an error names a display whose connector is unknown; %1 is its number, from 1.
    return QCoreApplication::translate("Platform::DesktopBackend", "display %1").arg(screen.index + 1);
}

void requireAbsolutePath(const QString& filePath)
{
    if (!QDir::isAbsolutePath(filePath))
        throw DesktopBackendError(
            QCoreApplication::translate("Platform::DesktopBackend", "The picture file %1 is not an absolute path.").arg(filePath));
}

QString requirePictureFile(const QString& filePath)
{
    // Checked first, since QFileInfo would resolve a relative path against this process's working
    // folder.
    requireAbsolutePath(filePath);
    // The cleaned form is both tested and returned, so "/a/b/../c.png" becomes "/a/c.png". A
    // backend can then compare its read-back with this same string.
    const QString cleaned = QDir::cleanPath(filePath);
    if (!QFileInfo(cleaned).isFile())
        throw DesktopBackendError(QStringLiteral("The picture file does not exist: %1").arg(cleaned));
    return cleaned;
}

DesktopBackendError pictureNotTaken(const QString& shown, const QString& previous, const QString& detail)
{
    QString text;
    // Tested before the comparison with `previous`, so that two empty paths read as "no picture"
    // instead of "still shows" followed by nothing.
    if (shown.isEmpty())
        text = QStringLiteral("The desktop did not take the new picture (it shows no picture)");
    else if (shown == previous)
        text = QStringLiteral("The desktop did not take the new picture (it still shows %1)").arg(shown);
    else
        text = QStringLiteral("The desktop did not take the new picture (it shows %1)").arg(shown);
    text += detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail;
    return DesktopBackendError(text);
}

QString firstErrorLine(const QByteArray& standardError)
{
    // The time stamp is part of the pattern: "(process:12): dconf-WARNING **: 08:47:46.351:
    // failed" becomes "failed", while a prefix without a time stays in the text.
    static const QRegularExpression glibPrefix(QStringLiteral(R"(^\([^)]*\): \S+ \*\*: [0-9:.]+: )"));
    const QStringList lines = QString::fromUtf8(standardError).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) return QString(trimmed).remove(glibPrefix);
    }
    return {};
}

QCoro::Task<CommandResult> runDesktopCommand(QString program, QStringList arguments, QProcessEnvironment environment)
{
    try {
        // Awaited inside the try block, because the program's failure surfaces on resumption;
        // handing the task on unawaited would bypass the handler below.
        co_return co_await CommandRunner::run(program, arguments, CommandRunner::kDefaultTimeout, environment);
    } catch (const CommandError& error) {
        if (!error.timedOut()) throw DesktopBackendError(error.describe());
        // The arguments name the display; a desktop that keeps one program
        // waiting would keep the next one waiting too.
        throw DesktopBackendError(error.describe(),
                                  QStringLiteral("%1 gave no answer within %2 ms").arg(program).arg(CommandRunner::kDefaultTimeout.count()),
                                  DesktopBackendError::Reach::desktop);
    }
}

}  // namespace Platform
