#pragma once

#include <QFile>
#include <QList>

#include <unistd.h>

namespace ZarnTest {

// Resident memory of this process in bytes (/proc/self/statm); -1 when unknown.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

}  // namespace ZarnTest
