/*
 * Asks the mock notification server for its recorded Notify calls and picks the summary and body
 * out of each. The reply is an array of structures, each a time and the call's arguments, and is
 * read strictly in that order.
 */
#include "NotifiedTexts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>

namespace ZarnTest {

namespace {
// An argument may arrive wrapped in a D-Bus variant, which has to be taken off before the text can
// be read.
QString text(QVariant value)
{
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value.toString();
}
}  // namespace

std::optional<QList<NotifiedText>> notifiedTexts(const PrivateBus& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetMethodCalls"));
    call << QStringLiteral("Notify");
    const QDBusMessage reply = bus.connection().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
    QList<NotifiedText> texts;
    calls.beginArray();
    while (!calls.atEnd()) {
        calls.beginStructure();
        quint64 time = 0;
        QVariantList arguments;
        calls >> time >> arguments;
        calls.endStructure();
        // Notify takes the summary as its fourth argument and the body as its fifth.
        texts.append({text(arguments.value(3)), text(arguments.value(4))});
    }
    calls.endArray();
    return texts;
}

}  // namespace ZarnTest
