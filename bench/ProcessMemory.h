#pragma once

// A process's memory, as /proc/PID/status reports it (this process's by default).

#include <QByteArray>
#include <QFile>

namespace ZarnBench {

// A figure of /proc/PID/status in KiB ("VmRSS" now, "VmHWM" the peak since
// resetPeakMemory()), of process `pid` or this one; 0 when it cannot be read.
inline qint64 memoryKiB(const QByteArray& field, qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

inline double memoryMiB(const QByteArray& field, qint64 pid = 0) { return double(memoryKiB(field, pid)) / 1024; }

// The peak ("VmHWM") starts again from the present size; false when it cannot.
inline bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace ZarnBench
