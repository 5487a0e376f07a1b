#pragma once

#include <QString>
#include <QTemporaryDir>

namespace ZarnTest {

// A small ext4 file system in a file, loop-mounted on an existing empty
// folder for the life of this object. freeze() holds it still as fsfreeze
// does: every change to it waits until thaw(), as on a disk that stops
// answering. Mounting needs root and a loop device; without them
// `isMounted()` is false and `failure()` says why.
class FreezableDisk {
public:
    explicit FreezableDisk(QString mountPoint);
    ~FreezableDisk();
    FreezableDisk(const FreezableDisk&) = delete;
    FreezableDisk& operator=(const FreezableDisk&) = delete;

    bool isMounted() const { return mounted_; }
    QString failure() const { return failure_; }

    bool freeze();
    bool thaw();

private:
    QString mountPoint_;
    QTemporaryDir image_;
    bool mounted_ = false;
    bool frozen_ = false;
    QString failure_;

    bool run(const QString& program, const QStringList& arguments);
    bool freezeIoctl(unsigned long request, const char* what);
};

}  // namespace ZarnTest
