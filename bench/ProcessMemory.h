#pragma once

// This process's memory, as /proc/self/status reports it.

#include <QByteArray>
#include <QFile>

namespace ZarnBench {

// A figure of /proc/self/status in KiB ("VmRSS" now, "VmHWM" the peak since
// resetPeakMemory()); 0 when it cannot be read.
inline qint64 memoryKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

inline double memoryMiB(const QByteArray& field) { return double(memoryKiB(field)) / 1024; }

// The peak ("VmHWM") starts again from the present size; false when it cannot.
inline bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace ZarnBench
