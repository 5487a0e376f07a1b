#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ZarnTest {

// A tmpfs of a few pages mounted on a folder of its own for the life of this
// object: a real disk that a test fills to the last byte and frees again.
// Mounting needs root; without it `isMounted()` is false and `failure()`
// says why.
class TinyTmpfs {
public:
    explicit TinyTmpfs(qint64 bytes = 64 * 1024);
    ~TinyTmpfs();
    TinyTmpfs(const TinyTmpfs&) = delete;
    TinyTmpfs& operator=(const TinyTmpfs&) = delete;

    bool isMounted() const { return mounted_; }
    QString failure() const { return failure_; }
    QString path() const { return folder_.path(); }

    // Writes a file of filler until the file system takes no further byte;
    // only the unused tails of other files' last pages stay writable.
    bool fill();
    // Removes the filler.
    void freeSpace();
    // Mounts it again read-only, or writable.
    bool setReadOnly(bool readOnly);

private:
    QByteArray options_;
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString failure_;
};

}  // namespace ZarnTest
