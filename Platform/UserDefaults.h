#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace Platform {

// A persistent map of typed values, one JSON file per suite in
// $XDG_CONFIG_HOME/zarn/. Values keep their type across restarts: bool,
// integer, double, text, bytes, date, list and map (lists and maps of those).
// A change is visible at once to every reader in the process; the file is
// written by a thread of the suite's own, atomically and synced, so that no
// caller waits for the disk. Changes made while it writes go together into
// its next write. flush() waits for the file to hold every change; each suite
// is flushed when it goes, and the program flushes all of them as it quits
// (flushAll()). Other processes may write the same file: each write takes a
// lock file beside the suite, re-reads the file when it changed and writes
// this process's changes over what it holds, so keys written elsewhere
// survive. `synchronize()` retries a failed write and picks up what another
// process wrote.
//
// A change that cannot be written (a full disk, a folder that cannot be made)
// is logged once and makes flush() return false, and set(), remove() and
// synchronize() too from then on until a write succeeds; the change stays in
// memory and the writer tries again by itself, at growing intervals of up to
// a few seconds, until it is written (a settings folder that cannot be made
// is logged once, with the reason).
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

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    QString suiteName() const { return name_; }
    QString filePath() const { return path_; }

    // Invalid when absent.
    QVariant object(const QString& key) const;
    bool contains(const QString& key) const;
    // An invalid value removes the key. Values of other types than the
    // supported ones are refused (returns false) and logged. False also when
    // the suite's writes are failing (see above).
    bool set(const QString& key, const QVariant& value);
    // Several changes in one write of the file (invalid values remove their keys).
    bool setValues(const QVariantMap& values);
    bool remove(const QString& key);
    // Has changes still unsaved written, otherwise re-reads a file changed by
    // another process. False while changes cannot be written.
    bool synchronize();
    // Waits until the file holds every change made so far (also those held
    // by DeferredWrites); false when they could not be written.
    bool flush();
    // flush() of every open suite; for the program's quit.
    static bool flushAll();
    // Whether a writer thread has a write to do or is doing one. Lock-free and
    // async-signal-safe: for a crash handler waiting for the writes.
    static bool writesUnderWay() noexcept;
    QVariantMap dictionaryRepresentation() const;

    static bool isSupportedValue(const QVariant& value);

    // Told, on the writer's thread, each time a suite's writes start to fail
    // (once until one succeeds again): for telling the user that settings
    // cannot be saved. It must not call into the suites.
    using WriteFailureObserver = std::function<void(const QString& suiteName, const QString& problem)>;
    static void setWriteFailureObserver(WriteFailureObserver observer);

    // While one is held, changes to any suite stay in memory (set(),
    // synchronize() and the others return true for them); when the last one
    // goes, each suite with changes is written once. For start-up, where the
    // writes would compete for the disk with what the program loads.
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

    // What the file held when read.
    struct FileRead {
        std::optional<FileStamp> stamp;  // none: no file
        std::optional<QVariantMap> decoded;  // none: unreadable, for `problem`
        QString problem;
        QStringList malformed;
    };
    static FileRead readFile(const QString& path);

    UserDefaults(QString name, QString path);
    static UserDefaults* open(const QString& name);
    bool createFileIfMissing();
    void loadLocked();
    void adoptLocked(FileRead read);
    std::optional<FileStamp> loadedStampNow() const;
    void dropChangesTheFileHoldsLocked();
    void reportMalformedLocked(const QStringList& malformed, const QString& keptAs);
    // Hands the unsaved changes to the writer thread (started on first use).
    void requestWriteLocked();
    // requestWriteLocked(), or nothing yet while writes are deferred; whether
    // the suite's writes work so far.
    bool commitLocked();
    bool isWritableLocked() const { return !writeBlocked_ && !path_.isEmpty() && !lastWriteFailed_; }
    bool hasUnsavedChangesLocked() const { return replaceFile_ || !unsaved_.isEmpty(); }
    void runWriter();
    // One write of the file, on the writer thread; takes the locks itself.
    bool writeChanges();
    void takeBackFailedChangesLocked(QVariantMap changes, bool replacedFile, const QString& problem);
    // Logs `problem` (unless `log` is false: told already) and tells the
    // observer, once until a write succeeds.
    void writeFailedLocked(const QString& problem, bool log = true);

    QString name_;
    QString path_;
    mutable std::mutex mutex_;
    QVariantMap values_;
    // This process's changes not yet in the file; an invalid value is a removal.
    QVariantMap unsaved_;
    // The changes of the write under way; the file may not hold them yet.
    QVariantMap inFlight_;
    bool replaceFile_ = false;   // the next write ignores what the file holds (the domain was removed)
    bool writeBlocked_ = false;  // the file could not be read nor set aside: never overwrite it
    bool writeFailureLogged_ = false;
    bool lastWriteFailed_ = false;
    std::optional<FileStamp> loadedStamp_;
    // What the file held at loadedStamp_.
    QVariantMap fileValues_;

    std::thread writer_;
    std::condition_variable writerWake_;
    std::condition_variable writerIdle_;
    bool writeRequested_ = false;
    bool writing_ = false;
    bool stopping_ = false;
};

}  // namespace Platform
