#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace Platform {

// Keychain changes the keychain had not taken when the program ended (it did
// not answer in time), kept for the next start to hand on: a rotated refresh
// token lost there would end the sign-in. The file is readable by the user
// only and goes once the keychain holds what it kept.
struct KeychainSpillEntry {
    QString service;
    QString key;
    std::optional<QByteArray> value;  // none: the item is removed
    bool isText = true;

    bool operator==(const KeychainSpillEntry&) const = default;
};

namespace KeychainSpill {

// $XDG_DATA_HOME/zarn/keychain-pending.json.
QString defaultPath();
// Replaces the file with `entries` (mode 0600, atomically); the reason of a
// failure, nothing on success.
std::optional<QString> save(const QString& path, const QList<KeychainSpillEntry>& entries);
// What the file holds; nothing when there is none. A file that cannot be
// read is logged and left for the user.
QList<KeychainSpillEntry> load(const QString& path);

}  // namespace KeychainSpill

}  // namespace Platform
