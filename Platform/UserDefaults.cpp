#include "UserDefaults.h"

#include "AppPaths.h"
#include "Json.h"
#include "AtomicFile.h"
#include "KeptAside.h"
#include "Log/LogRegistry.h"
#include "NumberText.h"
#include "UtcZone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

const QString kFileVersionKey = QStringLiteral("version");
const QString kValuesKey = QStringLiteral("values");

std::optional<double> parseDouble(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (bytes == "inf") return std::numeric_limits<double>::infinity();
    if (bytes == "-inf") return -std::numeric_limits<double>::infinity();
    double value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

std::optional<QJsonValue> encodeValue(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool) return QJsonObject{{QStringLiteral("bool"), value.toBool()}};
    if (isIntegerType(type)) {
        if (type == QMetaType::ULongLong && value.toULongLong() > static_cast<qulonglong>(INT64_MAX)) return std::nullopt;
        return QJsonObject{{QStringLiteral("int"), QString::number(value.toLongLong())}};
    }
    if (type == QMetaType::Double || type == QMetaType::Float)
        return QJsonObject{{QStringLiteral("double"), shortestText(value.toDouble())}};
    if (type == QMetaType::QString) return QJsonObject{{QStringLiteral("string"), value.toString()}};
    if (type == QMetaType::QByteArray)
        return QJsonObject{{QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64())}};
    if (type == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) return std::nullopt;
        return QJsonObject{{QStringLiteral("date"), QString::number(date.toMSecsSinceEpoch())}};
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            auto encoded = encodeValue(element);
            if (!encoded) return std::nullopt;
            array.append(*encoded);
        }
        return QJsonObject{{QStringLiteral("array"), array}};
    }
    if (type == QMetaType::QVariantMap) {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto encoded = encodeValue(it.value());
            if (!encoded) return std::nullopt;
            object.insert(it.key(), *encoded);
        }
        return QJsonObject{{QStringLiteral("dict"), object}};
    }
    return std::nullopt;
}

std::optional<qint64> parseInteger(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    qint64 value = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    if (result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

// Only the form this file writes: padded, canonical base64.
std::optional<QByteArray> parseBase64(const QString& text)
{
    const QByteArray encoded = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64() != encoded) return std::nullopt;
    return decoded.decoded;
}

// One stored value; a value that cannot be read leaves `problem` saying why.
std::optional<QVariant> decodeValue(const QJsonValue& json, QString& problem)
{
    const auto malformed = [&problem](const QString& why) {
        problem = why;
        return std::optional<QVariant>();
    };
    const QJsonObject object = json.toObject();
    if (!json.isObject() || object.size() != 1) return malformed(QStringLiteral("not an object with one typed member"));
    const QString type = object.begin().key();
    const QJsonValue payload = object.begin().value();
    const auto wrongPayload = [&] {
        constexpr qsizetype kShown = 100;
        QString shown = QString::fromUtf8(Json::serialize(payload));
        if (shown.size() > kShown) shown = shown.left(kShown) + QStringLiteral("...");
        return malformed(QStringLiteral("\"%1\" holds %2").arg(type, shown));
    };

    if (type == QLatin1String("bool")) {
        if (!payload.isBool()) return wrongPayload();
        return QVariant(payload.toBool());
    }
    if (type == QLatin1String("array")) {
        if (!payload.isArray()) return wrongPayload();
        QVariantList list;
        const QJsonArray elements = payload.toArray();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            auto decoded = decodeValue(elements.at(i), problem);
            if (!decoded) return malformed(QStringLiteral("element %1: %2").arg(i).arg(problem));
            list.push_back(*decoded);
        }
        return QVariant(list);
    }
    if (type == QLatin1String("dict")) {
        if (!payload.isObject()) return wrongPayload();
        QVariantMap map;
        const QJsonObject members = payload.toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            auto decoded = decodeValue(it.value(), problem);
            if (!decoded) return malformed(QStringLiteral("member \"%1\": %2").arg(it.key(), problem));
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }

    const QString text = payload.toString();
    std::optional<QVariant> value;
    if (type == QLatin1String("int")) {
        if (const auto number = parseInteger(text)) value = QVariant(*number);
    } else if (type == QLatin1String("double")) {
        if (const auto number = parseDouble(text)) value = QVariant(*number);
    } else if (type == QLatin1String("string")) {
        value = QVariant(text);
    } else if (type == QLatin1String("data")) {
        if (const auto bytes = parseBase64(text)) value = QVariant(*bytes);
    } else if (type == QLatin1String("date")) {
        // Every 64-bit count of milliseconds is a valid date.
        if (const auto ms = parseInteger(text)) value = QVariant(QDateTime::fromMSecsSinceEpoch(*ms, utc()));
    } else {
        return malformed(QStringLiteral("unknown type \"%1\"").arg(type));
    }
    if (!payload.isString() || !value) return wrongPayload();
    return value;
}

bool isUsableSuiteName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(0));
}

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Open suites by file path, so that tests that move XDG_CONFIG_HOME get fresh ones.
std::map<QString, std::unique_ptr<UserDefaults>>& openSuites()
{
    // The suites' last writes at exit may log a failure: the log registry is
    // made first, so that it goes after them.
    static LogRegistry& log = LogRegistry::shared();
    (void)log;
    static std::map<QString, std::unique_ptr<UserDefaults>> suites;
    return suites;
}

std::mutex& writeFailureObserverMutex()
{
    static std::mutex mutex;
    return mutex;
}

UserDefaults::WriteFailureObserver& writeFailureObserver()
{
    static UserDefaults::WriteFailureObserver observer;
    return observer;
}

QString suitePath(const QString& name)
{
    return AppPaths::userDefaultsFolder() + QLatin1Char('/') + name + QStringLiteral(".json");
}

void logDefaultsError(const QString& function, const QString& message)
{
    logPlatformError(QStringLiteral("UserDefaults"), function, message);
}

// Logs a problem of one folder or file only the first time it is met, so that
// a settings folder that cannot be made gives one line, not one per suite.
void logDefaultsErrorOnce(const QString& subject, const QString& function, const QString& message)
{
    // Kept for the whole process: the suites' last writes at exit may come here.
    static auto* mutex = new std::mutex;
    static auto* reported = new std::set<QString>;
    {
        std::lock_guard lock(*mutex);
        if (!reported->insert(subject).second) return;
    }
    logDefaultsError(function, message);
}

bool makeFolder(const QString& folder, const QString& function)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (!error && QFileInfo(folder).isDir()) return true;
    const QString reason = error ? QString::fromLocal8Bit(error.message().c_str()) : QStringLiteral("not a folder");
    logDefaultsErrorOnce(folder, function,
                         QStringLiteral("Couldn't create the settings folder %1 (%2); settings are kept in memory only "
                                        "and lost when the program ends")
                             .arg(folder, reason));
    return false;
}

// Why a lock file could not be made: QLockFile tells no system error, so a
// file is made and written beside it the same way.
QString lockFailureReason(const QString& lockFile)
{
    const QByteArray probe = QFile::encodeName(lockFile + QStringLiteral(".probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    const bool written = ::write(fd, "0", 1) == 1 && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    ::unlink(probe.constData());
    return written ? QStringLiteral("unknown error") : QString::fromLocal8Bit(std::strerror(error));
}

// Writers of one suite, in this process or another, take turns through a lock
// file beside it. A lock left by a process that died is taken over. What
// failed, when the lock could not be taken.
std::optional<QString> lockSuite(QLockFile& lock, const QString& path)
{
    constexpr int kLockWaitMs = 10000;
    if (lock.tryLock(kLockWaitMs)) return std::nullopt;
    QString reason;
    switch (lock.error()) {
    case QLockFile::LockFailedError: reason = QStringLiteral("held by another process"); break;
    case QLockFile::PermissionError: reason = QStringLiteral("permission denied"); break;
    default: reason = lockFailureReason(lock.fileName()); break;
    }
    return QStringLiteral("Couldn't lock settings file %1 (%2)").arg(path, reason);
}

QString lockPath(const QString& path) { return path + QStringLiteral(".lock"); }

// The same value of the same stored type: `true` and 1, or 5 and 5.0, compare
// equal as variants but come back from the file as different types.
bool isSameStoredValue(const QVariant& stored, const QVariant& value)
{
    return stored.isValid() && encodeValue(stored) == encodeValue(value);
}

void applyChanges(QVariantMap& values, const QVariantMap& changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (it.value().isValid()) {
            values.insert(it.key(), it.value());
        } else {
            values.remove(it.key());
        }
    }
}

}  // namespace

UserDefaults::UserDefaults(QString name, QString path) : name_(std::move(name)), path_(std::move(path)) {}

UserDefaults::~UserDefaults()
{
    bool writesFail = false;
    {
        std::lock_guard lock(mutex_);
        writesFail = lastWriteFailed_;
    }
    // A suite whose writes fail was told of already; trying again here would
    // hold the exit (a lock waits 10 s) for the same outcome.
    if (!writesFail) flush();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    writerWake_.notify_one();
    if (writer_.joinable()) writer_.join();
}

UserDefaults* UserDefaults::standard()
{
    UserDefaults* defaults = open(QString::fromLatin1(kStandardSuiteName));
    if (!defaults) {
        // The program's own settings must always exist; keep them in memory only.
        std::lock_guard lock(registryMutex());
        auto& slot = openSuites()[QStringLiteral(":memory:standard")];
        if (!slot) {
            slot.reset(new UserDefaults(QString::fromLatin1(kStandardSuiteName), {}));
            slot->writeBlocked_ = true;
        }
        return slot.get();
    }
    return defaults;
}

UserDefaults* UserDefaults::suite(const QString& name)
{
    return open(name);
}

UserDefaults* UserDefaults::existingSuite(const QString& name)
{
    if (!isUsableSuiteName(name) || !QFileInfo(suitePath(name)).isFile()) return nullptr;
    return open(name);
}

UserDefaults* UserDefaults::open(const QString& name)
{
    if (!isUsableSuiteName(name)) return nullptr;
    const QString path = suitePath(name);
    std::lock_guard lock(registryMutex());
    auto& slot = openSuites()[path];
    if (!slot) {
        std::unique_ptr<UserDefaults> created(new UserDefaults(name, path));
        if (!created->createFileIfMissing()) {
            openSuites().erase(path);
            return nullptr;
        }
        {
            std::lock_guard valuesLock(created->mutex_);
            created->loadLocked();
        }
        slot = std::move(created);
    }
    return slot.get();
}

void UserDefaults::removePersistentDomain(const QString& name)
{
    if (!isUsableSuiteName(name)) return;
    const QString path = suitePath(name);
    std::unique_lock lock(registryMutex());
    auto found = openSuites().find(path);
    if (found == openSuites().end()) {
        QFile::remove(path);
        return;
    }
    UserDefaults& suite = *found->second;
    lock.unlock();
    {
        std::lock_guard valuesLock(suite.mutex_);
        suite.values_.clear();
        suite.unsaved_.clear();
        suite.replaceFile_ = true;
        suite.requestWriteLocked();
    }
    // Rare, and the caller expects the file emptied.
    suite.flush();
}

std::optional<UserDefaults::FileStamp> UserDefaults::stampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<quint64>(info.st_dev),
                     static_cast<quint64>(info.st_ino),
                     static_cast<qint64>(info.st_size),
                     static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                     static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

namespace {

// How many DeferredWrites are held. Read with a suite's lock held, after its
// change is in memory, and lowered before the suites are written: a change
// is either written by its own call or by the flush.
std::atomic<int> deferredWritesHeld = 0;

// How many suites have a write requested or under way.
std::atomic<int> suitesWriting = 0;
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

bool UserDefaults::writesUnderWay() noexcept
{
    return suitesWriting.load() > 0;
}

UserDefaults::DeferredWrites::DeferredWrites()
{
    ++deferredWritesHeld;
}

UserDefaults::DeferredWrites::~DeferredWrites()
{
    if (--deferredWritesHeld > 0) return;
    std::lock_guard lock(registryMutex());
    for (auto& [path, suite] : openSuites()) {
        std::lock_guard valuesLock(suite->mutex_);
        if (suite->hasUnsavedChangesLocked()) suite->requestWriteLocked();
    }
}

bool UserDefaults::commitLocked()
{
    if (deferredWritesHeld == 0) requestWriteLocked();
    return isWritableLocked();
}

void UserDefaults::requestWriteLocked()
{
    if (writeBlocked_ || path_.isEmpty()) return;
    if (!writeRequested_ && !writing_) ++suitesWriting;
    writeRequested_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { runWriter(); });
    writerWake_.notify_one();
}

// Whatever was changed while a write was under way goes into the next one.
// Changes a failed write kept are tried again on their own, at growing
// intervals, so that they reach the file soon after space or access comes
// back, not only at the next change or the quit.
void UserDefaults::runWriter()
{
    using namespace std::chrono_literals;
    constexpr std::chrono::milliseconds kFirstRetry = 500ms;
    constexpr std::chrono::milliseconds kLongestRetry = 8s;
    std::chrono::milliseconds retryIn{0};
    std::unique_lock lock(mutex_);
    const auto woken = [this] { return writeRequested_ || stopping_; };
    for (;;) {
        if (retryIn.count() == 0) {
            writerWake_.wait(lock, woken);
        } else if (!writerWake_.wait_for(lock, retryIn, woken)) {
            if (!hasUnsavedChangesLocked() || writeBlocked_) {
                retryIn = {};
                continue;
            }
            ++suitesWriting;
            writeRequested_ = true;
        }
        if (!writeRequested_) return;
        writeRequested_ = false;
        writing_ = true;
        lock.unlock();
        writeChanges();
        lock.lock();
        writing_ = false;
        const bool keptChanges = lastWriteFailed_ && hasUnsavedChangesLocked() && !writeBlocked_;
        retryIn = !keptChanges ? std::chrono::milliseconds{} : std::clamp(retryIn * 2, kFirstRetry, kLongestRetry);
        if (!writeRequested_) --suitesWriting;
        writerIdle_.notify_all();
    }
}

bool UserDefaults::flush()
{
    std::unique_lock lock(mutex_);
    if (hasUnsavedChangesLocked()) requestWriteLocked();
    writerIdle_.wait(lock, [this] { return !writeRequested_ && !writing_; });
    return isWritableLocked() && !hasUnsavedChangesLocked();
}

bool UserDefaults::flushAll()
{
    std::vector<UserDefaults*> suites;
    {
        std::lock_guard lock(registryMutex());
        for (auto& [path, suite] : openSuites()) suites.push_back(suite.get());
    }
    // Open suites are never closed, so the pointers stay good.
    bool written = true;
    for (UserDefaults* suite : suites) written = suite->flush() && written;
    return written;
}

bool UserDefaults::createFileIfMissing()
{
    const QString function = QStringLiteral("open()");
    const auto isUsableFile = [this, &function] {
        if (QFileInfo(path_).isFile()) return true;
        logDefaultsErrorOnce(path_, function, QStringLiteral("Couldn't open settings file %1: not a file").arg(path_));
        return false;
    };
    if (QFileInfo::exists(path_)) return isUsableFile();
    if (!makeFolder(QFileInfo(path_).absolutePath(), function)) return false;
    // Without the lock and unsynced, as an empty suite lost in a crash is
    // simply made again; where that fails, the locked and synced way.
    if (!createFileExclusively(path_, encode({}))) return isUsableFile();
    QLockFile lock(lockPath(path_));
    if (const auto problem = lockSuite(lock, path_)) {
        logDefaultsErrorOnce(path_, function, *problem);
        return false;
    }
    // Another process may have made it meanwhile; never replace what it wrote.
    if (QFileInfo::exists(path_)) return isUsableFile();
    if (const auto problem = writeFileAtomically(path_, encode({}))) {
        logDefaultsErrorOnce(path_, function, QStringLiteral("Couldn't create settings file %1: %2").arg(path_, *problem));
        return false;
    }
    return true;
}

QByteArray UserDefaults::encode(const QVariantMap& values)
{
    QJsonObject encodedValues;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (auto encoded = encodeValue(it.value())) encodedValues.insert(it.key(), *encoded);
    }
    return QJsonDocument(QJsonObject{{kFileVersionKey, 1}, {kValuesKey, encodedValues}}).toJson(QJsonDocument::Indented);
}

std::optional<QVariantMap> UserDefaults::decode(const QByteArray& bytes, QString* error, QStringList* malformed)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) *error = parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(kFileVersionKey).toInt() != 1 || !root.value(kValuesKey).isObject()) {
        if (error) *error = QStringLiteral("unknown file layout");
        return std::nullopt;
    }
    QVariantMap values;
    const QJsonObject encoded = root.value(kValuesKey).toObject();
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        QString problem;
        if (auto value = decodeValue(it.value(), problem)) values.insert(it.key(), *value);
        else if (malformed) malformed->append(QStringLiteral("key \"%1\": %2").arg(it.key(), problem));
    }
    return values;
}

UserDefaults::FileRead UserDefaults::readFile(const QString& path)
{
    FileRead read;
    read.stamp = stampOf(path);
    if (!read.stamp) return read;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        read.decoded = decode(file.readAll(), &read.problem, &read.malformed);
        file.close();
    } else {
        read.problem = file.errorString();
    }
    return read;
}

void UserDefaults::loadLocked()
{
    if (!path_.isEmpty()) adoptLocked(readFile(path_));
}

// Takes what the file holds, with this process's unsaved changes on top.
void UserDefaults::adoptLocked(FileRead read)
{
    const auto& [stamp, decoded, problem, malformed] = read;
    if (!stamp) {
        fileValues_.clear();
        values_.clear();
        applyChanges(values_, inFlight_);
        applyChanges(values_, unsaved_);
        loadedStamp_ = std::nullopt;
        return;
    }
    const QString keptAs = keptAsidePath(path_);
    if (decoded) {
        fileValues_ = *decoded;
        values_ = *decoded;
        applyChanges(values_, inFlight_);
        applyChanges(values_, unsaved_);
        loadedStamp_ = stamp;
        if (!malformed.isEmpty()) reportMalformedLocked(malformed, keptAs);
        return;
    }
    // Once the file is set aside, what this process holds is all that is left
    // of the suite (at opening: nothing); the next write puts it back.
    fileValues_.clear();
    if (QFile::rename(path_, keptAs)) {
        logDefaultsError(QStringLiteral("load()"),
                         QStringLiteral("Settings file %1 is unreadable (%2); kept it as %3 and %4")
                             .arg(path_, problem, keptAs,
                                  values_.isEmpty() ? QStringLiteral("started empty")
                                                    : QStringLiteral("kept the values read before")));
        loadedStamp_ = std::nullopt;
    } else {
        writeBlocked_ = true;
        logDefaultsError(QStringLiteral("load()"),
                         QStringLiteral("Settings file %1 is unreadable (%2) and cannot be moved aside; changes stay in memory")
                             .arg(path_, problem));
    }
}

// The readable values stay in use; the file as it was is copied aside first,
// so the next write does not lose what could not be read.
void UserDefaults::reportMalformedLocked(const QStringList& malformed, const QString& keptAs)
{
    const QString what = malformed.join(QStringLiteral("; "));
    if (QFile::copy(path_, keptAs)) {
        logDefaultsError(QStringLiteral("load()"),
                         QStringLiteral("Settings file %1 holds values that cannot be read (%2); left them out and kept the file as %3")
                             .arg(path_, what, keptAs));
        return;
    }
    writeBlocked_ = true;
    logDefaultsError(QStringLiteral("load()"),
                     QStringLiteral("Settings file %1 holds values that cannot be read (%2) and cannot be copied aside; changes stay in memory")
                         .arg(path_, what));
}

bool UserDefaults::writeChanges()
{
    const QString function = QStringLiteral("write()");
    if (!makeFolder(QFileInfo(path_).absolutePath(), function)) {
        std::lock_guard valuesLock(mutex_);
        writeFailedLocked(QStringLiteral("Couldn't create the settings folder of %1").arg(path_), false);
        return false;
    }
    QLockFile lock(lockPath(path_));
    if (const auto problem = lockSuite(lock, path_)) {
        std::lock_guard valuesLock(mutex_);
        writeFailedLocked(*problem);
        return false;
    }
    // The file is read outside the values' lock, which readers on the main
    // thread take. Keys another process wrote since this one last looked
    // stay: re-read, then write this process's changes over them.
    const std::optional<FileStamp> stamp = stampOf(path_);
    std::optional<FileRead> changedElsewhere;
    if (stamp != loadedStampNow()) changedElsewhere = readFile(path_);
    QByteArray bytes;
    QVariantMap changes;
    QVariantMap written;
    bool replacing = false;
    {
        std::lock_guard valuesLock(mutex_);
        if (changedElsewhere && !replaceFile_) adoptLocked(std::move(*changedElsewhere));
        if (writeBlocked_) return false;
        if (!replaceFile_) dropChangesTheFileHoldsLocked();
        if (!hasUnsavedChangesLocked()) return true;
        written = values_;
        changes = std::exchange(unsaved_, {});
        inFlight_ = changes;
        replacing = std::exchange(replaceFile_, false);
    }
    // Encoded outside the values' lock: a large suite would hold every
    // reader and set() on the main thread meanwhile.
    bytes = encode(written);
    const auto problem = writeFileAtomically(path_, bytes);
    const std::optional<FileStamp> writtenStamp = problem ? std::nullopt : stampOf(path_);
    std::lock_guard valuesLock(mutex_);
    inFlight_.clear();
    if (problem) {
        takeBackFailedChangesLocked(std::move(changes), replacing, *problem);
        return false;
    }
    lastWriteFailed_ = false;
    writeFailureLogged_ = false;
    loadedStamp_ = writtenStamp;
    fileValues_ = std::move(written);
    return true;
}

std::optional<UserDefaults::FileStamp> UserDefaults::loadedStampNow() const
{
    std::lock_guard lock(mutex_);
    return loadedStamp_;
}

// A change the file already holds (the same value of the same stored type, or
// the removal of a key it lacks) needs no write.
void UserDefaults::dropChangesTheFileHoldsLocked()
{
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        const bool held = it.value().isValid() ? isSameStoredValue(fileValues_.value(it.key()), it.value())
                                               : !fileValues_.contains(it.key());
        it = held ? unsaved_.erase(it) : std::next(it);
    }
}

// The changes made while the write was under way are the newer ones.
void UserDefaults::takeBackFailedChangesLocked(QVariantMap changes, bool replacedFile, const QString& problem)
{
    for (auto it = unsaved_.cbegin(); it != unsaved_.cend(); ++it) changes.insert(it.key(), it.value());
    unsaved_ = std::move(changes);
    replaceFile_ = replaceFile_ || replacedFile;
    writeFailedLocked(QStringLiteral("Couldn't write settings file %1: %2").arg(path_, problem));
}

// Each failure would say the same: one line, and one word to the observer,
// until a write succeeds again.
void UserDefaults::writeFailedLocked(const QString& problem, bool log)
{
    lastWriteFailed_ = true;
    if (writeFailureLogged_) return;
    writeFailureLogged_ = true;
    if (log)
        logDefaultsError(QStringLiteral("write()"),
                         problem + QStringLiteral("; the change is kept in memory only and written once that works again"));
    const std::lock_guard observerLock(writeFailureObserverMutex());
    if (writeFailureObserver()) writeFailureObserver()(name_, problem);
}

void UserDefaults::setWriteFailureObserver(WriteFailureObserver observer)
{
    const std::lock_guard lock(writeFailureObserverMutex());
    writeFailureObserver() = std::move(observer);
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.contains(key);
}

bool UserDefaults::isSupportedValue(const QVariant& value)
{
    return encodeValue(value).has_value();
}

namespace {
// True, and logged, for a value the file cannot hold.
bool refusesValue(const QString& key, const QVariant& value)
{
    if (UserDefaults::isSupportedValue(value)) return false;
    logDefaultsError(QStringLiteral("set(key:value:)"),
                     QStringLiteral("Refused a value of type %1 for key %2").arg(QString::fromLatin1(value.typeName()), key));
    return true;
}
}  // namespace

bool UserDefaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) return remove(key);
    if (refusesValue(key, value)) return false;
    std::lock_guard lock(mutex_);
    // Also when this value is stored already: the writer asks the file,
    // which another process may have changed, and writes only what it lacks.
    values_.insert(key, value);
    unsaved_.insert(key, value);
    return commitLocked();
}

bool UserDefaults::setValues(const QVariantMap& values)
{
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.value().isValid() && refusesValue(it.key(), it.value())) return false;
    std::lock_guard lock(mutex_);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isValid()) {
            values_.insert(it.key(), it.value());
        } else {
            values_.remove(it.key());
        }
        unsaved_.insert(it.key(), it.value());
    }
    return commitLocked();
}

bool UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    // Written even when absent here: another process may have stored it.
    values_.remove(key);
    unsaved_.insert(key, QVariant());
    return commitLocked();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(mutex_);
    if (path_.isEmpty() || writeBlocked_) return false;
    if (hasUnsavedChangesLocked() || writeRequested_ || writing_) return commitLocked();
    if (stampOf(path_) != loadedStamp_) loadLocked();
    return isWritableLocked();
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    return values_;
}

}  // namespace Platform
