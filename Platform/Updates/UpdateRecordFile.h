#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Platform {

// The small files the updater keeps beside an installation: a first line
// naming what the file is, then one "name value" line per field.
namespace UpdateRecordFile {

// "<parent>/.<name><suffix>" for the installation `root`.
QString besideInstallation(const QString& root, const QString& suffix);

using Fields = QList<std::pair<QByteArray, QString>>;
// Line breaks in a value become spaces.
QByteArray format(const QByteArray& kind, const Fields& fields);
// Nothing when the bytes are not a whole file of `kind` holding `required`.
std::optional<QHash<QByteArray, QString>> parse(const QByteArray& bytes, const QByteArray& kind,
                                                const QList<QByteArray>& required);

}  // namespace UpdateRecordFile
}  // namespace Platform
