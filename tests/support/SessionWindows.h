#pragma once

// The windows of a program on the test session's X server, read with xdotool
// and xwininfo, and the pointer and keys driven with xdotool.

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace ZarnTest {

// The standard output of `program`; empty when it fails.
inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QStringList windowsOf(qint64 pid, bool onlyVisible = false)
{
    QStringList arguments{QStringLiteral("search")};
    if (onlyVisible) arguments << QStringLiteral("--onlyvisible");
    arguments << QStringLiteral("--pid") << QString::number(pid);
    return runTool(QStringLiteral("xdotool"), arguments).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

inline QString windowInfo(const QString& window, const QStringList& more = {})
{
    return runTool(QStringLiteral("xwininfo"), more + QStringList{QStringLiteral("-id"), window});
}

// The rectangle that xwininfo's `info` reports, on the root window.
inline QRect windowGeometry(const QString& info)
{
    const auto number = [&info](const char* label) {
        return QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info).captured(1).toInt();
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

// The window of `pid` that the tray host has embedded and shows: its parent
// is a window of the host, not the root window.
inline std::optional<QRect> embeddedIcon(qint64 pid)
{
    static const QRegularExpression root(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
    static const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    for (const QString& window : windowsOf(pid)) {
        const QString tree = windowInfo(window, {QStringLiteral("-children")});
        const QString rootId = root.match(tree).captured(1), parentId = parent.match(tree).captured(1);
        if (rootId.isEmpty() || parentId.isEmpty() || rootId == parentId) continue;
        const QString info = windowInfo(window);
        if (!info.contains(QStringLiteral("Map State: IsViewable"))) continue;
        return windowGeometry(info);
    }
    return std::nullopt;
}

// The geometry of the visible window of `pid` titled `title`.
inline std::optional<QRect> visibleWindow(qint64 pid, const QString& title)
{
    for (const QString& window : windowsOf(pid, true)) {
        const QString info = windowInfo(window);
        if (info.contains(QStringLiteral("\"%1\"").arg(title))) return windowGeometry(info);
    }
    return std::nullopt;
}

// The open menu of `pid`: its visible override-redirect window.
inline std::optional<QRect> menuGeometry(qint64 pid)
{
    for (const QString& window : windowsOf(pid, true)) {
        const QString info = windowInfo(window);
        if (info.contains(QStringLiteral("Override Redirect State: yes")) && info.contains(QStringLiteral("IsViewable")))
            return windowGeometry(info);
    }
    return std::nullopt;
}

inline void xdotool(const QStringList& arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); }

}  // namespace ZarnTest
