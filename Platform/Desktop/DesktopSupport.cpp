#include "DesktopSupport.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>

namespace Platform {

namespace DesktopDBus {

QCoro::Task<QDBusMessage> call(QDBusConnection connection, QDBusMessage message, QString failureText)
{
    const QDBusPendingCall pending = connection.asyncCall(message, static_cast<int>(kCallTimeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw DesktopServiceError(QStringLiteral("%1: %2").arg(failureText, reply.errorMessage()), reply.errorName());
    co_return reply;
}

namespace {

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
            QCoreApplication::translate("Platform::DesktopBackend", "The picture “%1” is not an absolute path.").arg(filePath));
}

}  // namespace Platform
