#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

namespace Platform {

// A persistent map of typed values, one JSON file per suite in
// $XDG_CONFIG_HOME/zarn/. Values keep their type across restarts: bool,
// integer, double, text, bytes, date, list and map (lists and maps of those).
// Every change is written atomically at once; `synchronize()` retries a failed
// write and picks up what another process wrote.
class UserDefaults {
public:
    // The program's own suite.
    static UserDefaults* standard();
    // A named suite; null when the name is not usable or its file cannot be
    // created.
    static UserDefaults* suite(const QString& name);
    // A named suite only when its file exists already; null otherwise. Never
    // creates a file: for reading what an earlier version may have left.
    static UserDefaults* existingSuite(const QString& name);
    // Deletes a suite's file and empties its open instance.
    static void removePersistentDomain(const QString& name);

    static constexpr const char* kStandardSuiteName = "me.pelvox.Zarn";

    QString suiteName() const { return name_; }
    QString filePath() const { return path_; }

    // Invalid when absent.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;
    // An invalid value removes the key. Values of other types than the
    // supported ones are refused (returns false) and logged.
    bool set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    bool synchronize();
    QVariantMap dictionaryRepresentation() const;

    static bool isSupportedValue(const QVariant& value);

    // The stored form, exposed for tests and tools.
    static QByteArray encode(const QVariantMap& values);
    static std::optional<QVariantMap> decode(const QByteArray& bytes, QString* error);

private:
    UserDefaults(QString name, QString path);
    static UserDefaults* open(const QString& name);
    bool createFileIfMissing();
    void loadLocked();
    bool writeLocked();
    void clearLocked();

    QString name_;
    QString path_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    bool dirty_ = false;
    bool writeBlocked_ = false;  // the file could not be read nor set aside: never overwrite it
    QDateTime loadedModified_;
    qint64 loadedSize_ = -1;
};

}  // namespace Platform
