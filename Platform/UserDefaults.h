#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace Platform {

// A persistent map of typed values, one JSON file per suite in
// $XDG_CONFIG_HOME/zarn/. Values keep their type across restarts: bool,
// integer, double, text, bytes, date, list and map (lists and maps of those).
// Every change is written atomically at once. Other processes may write the
// same file: each write takes a lock file beside the suite, re-reads the file
// when it changed and writes this process's changes over what it holds, so
// keys written elsewhere survive. `synchronize()` retries a failed write and
// picks up what another process wrote.
//
// A change that cannot be written (a full disk, a folder that cannot be made)
// makes set() and remove() return false and is logged; the change stays in
// memory for this process and is written with the next successful write (a
// settings folder that cannot be made is logged once, with the reason).
//
// A file that cannot be read is renamed to keptAsidePath() (KeptAside.h); the
// suite keeps what it held (at opening: nothing). A single value of the wrong
// shape (bytes that are not canonical base64, an integer that is not a 64-bit
// decimal, an unknown type tag) is left out; the file as it was is copied to
// keptAsidePath(), and one error line names each such key and why.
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
    // supported ones are refused (returns false) and logged. False also when
    // the change could not be written to the file (see above).
    bool set(const QString& key, const QVariant& value);
    // Several changes in one write of the file (invalid values remove their keys).
    bool setValues(const QVariantMap& values);
    bool remove(const QString& key);
    // Writes changes still unsaved, otherwise re-reads a file changed by
    // another process. False while changes cannot be written.
    bool synchronize();
    QVariantMap dictionaryRepresentation() const;

    static bool isSupportedValue(const QVariant& value);

    // While one is held, changes to any suite stay in memory (set(),
    // synchronize() and the others return true for them); when the last one goes, each suite with
    // changes is written once. For start-up, where several changes would
    // each wait for the disk before the program shows.
    class DeferredWrites {
    public:
        DeferredWrites();
        ~DeferredWrites();
        DeferredWrites(const DeferredWrites&) = delete;
        DeferredWrites& operator=(const DeferredWrites&) = delete;
    };

    // The stored form, exposed for tests and tools. decode() fails only for a
    // file that is not a suite; values of the wrong shape are left out and,
    // when `malformed` is given, each described there with its key.
    static QByteArray encode(const QVariantMap& values);
    static std::optional<QVariantMap> decode(const QByteArray& bytes, QString* error, QStringList* malformed = nullptr);

private:
    // What tells one version of the file from another.
    struct FileStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stampOf(const QString& path);

    UserDefaults(QString name, QString path);
    static UserDefaults* open(const QString& name);
    bool createFileIfMissing();
    void loadLocked();
    void reportMalformedLocked(const QStringList& malformed, const QString& keptAs);
    bool writeLocked();
    // writeLocked(), or nothing yet while writes are deferred.
    bool commitLocked();
    bool hasUnsavedChangesLocked() const { return replaceFile_ || !unsaved_.isEmpty(); }

    QString name_;
    QString path_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    // This process's changes not yet in the file; an invalid value is a removal.
    QVariantMap unsaved_;
    bool replaceFile_ = false;   // the next write ignores what the file holds (the domain was removed)
    bool writeBlocked_ = false;  // the file could not be read nor set aside: never overwrite it
    bool writeFailureLogged_ = false;
    std::optional<FileStamp> loadedStamp_;
};

}  // namespace Platform
