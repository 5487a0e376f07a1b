/*
 * Checks and error texts for setting a desktop's picture. A path is checked before use, a command
 * that fails to run surfaces as a DesktopBackendError, and what a program complained of can be cut
 * to one line, fit to be the detail of a picture not taken.
 */
#include "DesktopBackendSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace Platform {

QString requirePictureFile(const QString& filePath)
{
    if (!QDir::isAbsolutePath(filePath))
        throw DesktopBackendError(QStringLiteral("The picture's path is not absolute: %1").arg(filePath));
    const QString cleaned = QDir::cleanPath(filePath);
    if (!QFileInfo(cleaned).isFile())
        throw DesktopBackendError(QStringLiteral("The picture file does not exist: %1").arg(cleaned));
    return cleaned;
}

DesktopBackendError pictureNotTaken(const QString& shown, const QString& previous, const QString& detail)
{
    QString text;
    // Tested before the comparison: if both were empty, the text would otherwise claim a picture
    // is still shown and name none.
    if (shown.isEmpty())
        text = QStringLiteral("The desktop did not take the new picture (it shows no picture)");
    else if (shown == previous)
        text = QStringLiteral("The desktop did not take the new picture (it still shows %1)").arg(shown);
    else
        text = QStringLiteral("The desktop did not take the new picture (it shows %1)").arg(shown);
    text += detail.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + detail;
    return DesktopBackendError(text);
}

QString firstErrorLine(const QByteArray& standardError)
{
    // Cuts "(process:12): dconf-WARNING **: 08:47:46.351: failed" down to "failed"; a line without
    // the prefix stays whole.
    static const QRegularExpression glibPrefix(QStringLiteral(R"(^\([^)]*\): \S+ \*\*: [0-9:.]+: )"));
    const QStringList lines = QString::fromUtf8(standardError).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) return QString(trimmed).remove(glibPrefix);
    }
    return {};
}

QCoro::Task<CommandResult> runDesktopCommand(QString program, QStringList arguments, QProcessEnvironment environment)
{
    try {
        co_return co_await CommandRunner::run(program, arguments, CommandRunner::kDefaultTimeout, environment);
    } catch (const CommandError& error) {
        // Only the text survives, not whether the command timed out. A non-zero exit does not come
        // here: it is returned in the result.
        throw DesktopBackendError(error.describe());
    }
}

}  // namespace Platform
