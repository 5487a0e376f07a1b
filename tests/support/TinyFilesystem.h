#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ZarnTest {

// A tmpfs of a few kilobytes mounted on a temporary folder (needs root), for
// tests of a full or read-only disk. Unmounted when it goes.
class TinyFilesystem {
public:
    explicit TinyFilesystem(int kilobytes = 64);
    ~TinyFilesystem();
    TinyFilesystem(const TinyFilesystem&) = delete;
    TinyFilesystem& operator=(const TinyFilesystem&) = delete;

    // Whether it is mounted; `failure()` tells why not.
    bool isMounted() const { return mounted_; }
    const QString& failure() const { return failure_; }
    QString path() const { return folder_.path(); }

    // Takes every free block with a filler file; `release()` removes it.
    bool fill();
    void release();
    // Mounted again read-only (or writable).
    bool setReadOnly(bool readOnly);

private:
    bool mount(const QStringList& arguments);

    QTemporaryDir folder_;
    bool mounted_ = false;
    QString failure_;
};

}  // namespace ZarnTest
