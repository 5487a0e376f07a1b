/*
 * Writes and reads small text records: format() frames the field lines between a kind line and a
 * closing "end", and parse() accepts bytes only when that whole frame is there.
 */
#include "UpdateRecordFile.h"

#include <QFileInfo>

namespace Platform::UpdateRecordFile {

QString besideInstallation(const QString& root, const QString& suffix)
{
    // For example, root "/opt/zarn" with suffix ".old" gives "/opt/.zarn.old".
    const QFileInfo info(root);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + suffix;
}

QByteArray format(const QByteArray& kind, const Fields& fields)
{
    QByteArray bytes = kind + '\n';
    for (const auto& [name, value] : fields) {
        QString line = value;
        // A line break left in a value would make parse() read its rest as another field.
        line.replace(u'\n', u' ').replace(u'\r', u' ');
        bytes += name + ' ' + line.toUtf8() + '\n';
    }
    return bytes + "end\n";
}

std::optional<QHash<QByteArray, QString>> parse(const QByteArray& bytes, const QByteArray& kind,
                                                const QList<QByteArray>& required)
{
    // A file cut short by a crash lacks its last line.
    if (!bytes.startsWith(kind + '\n') || !bytes.endsWith("\nend\n")) return std::nullopt;
    QHash<QByteArray, QString> fields;
    QByteArray body = bytes.mid(kind.size() + 1);
    // Drops "end\n" but keeps the break before it, so the split ends in an empty piece, which the
    // test for a space skips.
    body.chop(4);
    const QList<QByteArray> lines = body.split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0) continue;
        fields.insert(line.left(space), QString::fromUtf8(line.mid(space + 1)));
    }
    for (const QByteArray& name : required)
        if (!fields.contains(name)) return std::nullopt;
    return fields;
}

}  // namespace Platform::UpdateRecordFile
