#include "MacDiagnosticsLogs.h"

#include "ZarnKit/DateHelpers.h"
#include "ZarnKit/Logging.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileSystemError.h"
#include "Platform/Log/LogRegistry.h"
#include "Platform/PrivateFolder.h"
#include "Velmora/AppEnv.h"
#include "Velmora/Logging/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>

namespace ZarnKit {

namespace {

constexpr int kExportedLogFiles = 2;

// Lossy UTF-8: an invalid sequence becomes U+FFFD. When `cutAtStart`, the
// continuation bytes of a character split by the cut become one U+FFFD.
QString decodeTail(const QByteArray& bytes, bool cutAtStart)
{
    // A UTF-8 character has at most three continuation bytes.
    qsizetype skipped = 0;
    if (cutAtStart) {
        while (skipped < 3 && skipped < bytes.size() && (static_cast<uchar>(bytes[skipped]) & 0xC0) == 0x80) ++skipped;
    }
    // Stateless: a sequence cut at the end becomes U+FFFD instead of waiting
    // for more input. A byte-order mark is text here, not a signature.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(bytes).sliced(skipped));
    if (skipped > 0) text.prepend(QChar(QChar::ReplacementCharacter));
    return text;
}


struct LogTail {
    QString fileName;
    QString text;
};

// Reads only the tail: the logger may append meanwhile, so what was read is
// cut to the limit once more.
LogTail readTail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Platform::FileSystemError(QStringLiteral("read"), path, file.errorString());
    const qint64 start = std::max<qint64>(0, file.size() - MacDiagnosticsLogs::kTailByteLimit);
    if (!file.seek(start)) throw Platform::FileSystemError(QStringLiteral("read"), path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Platform::FileSystemError(QStringLiteral("read"), path, file.errorString());
    bool cut = start > 0;
    if (bytes.size() > MacDiagnosticsLogs::kTailByteLimit) {
        bytes = bytes.right(MacDiagnosticsLogs::kTailByteLimit);
        cut = true;
    }
    return {QFileInfo(path).fileName(), decodeTail(bytes, cut)};
}

QString operatingSystemText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (Kernel ") + QSysInfo::kernelVersion() + QLatin1Char(')');
}

QByteArray reportText(const QList<LogTail>& tails, Platform::Timestamp now)
{
    QStringList lines{
        QStringLiteral("Zarn for Mac Diagnostics"),
        QStringLiteral("Version: ") + Velmora::AppEnv::fullVersion(),
        QStringLiteral("Generated: ") + ISO8601DateFormatter::iso8601().string(now),
        QStringLiteral("macOS: ") + operatingSystemText(),
        QString(),
    };
    if (tails.isEmpty()) lines << QStringLiteral("No log entries recorded.");
    for (const LogTail& tail : tails) lines << QStringLiteral("--- ") + tail.fileName + QStringLiteral(" ---") << tail.text;
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// The reports' folder, private to the user. A folder that exists already
// loses any access of group and others.
QString makeDiagnosticsFolder()
{
    const QString folder = MacDiagnosticsLogs::diagnosticsFolder();
    Platform::makePrivateFolder(folder);
    return folder;
}

// Removes the reports in `folder` that are older than an hour at `now` and
// beyond the five newest (by modification time), never `keptPath`.
void pruneReports(const QString& folder, const QString& keptPath, Platform::Timestamp now)
{
    QList<QFileInfo> reports;
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (MacDiagnosticsLogs::isReportFileName(entry.fileName())) reports.push_back(entry);
    }
    std::sort(reports.begin(), reports.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const qint64 left = a.lastModified().toMSecsSinceEpoch();
        const qint64 right = b.lastModified().toMSecsSinceEpoch();
        return left != right ? left > right : a.fileName() > b.fileName();
    });
    const qint64 oldestKept = now.microsecondsSince1970() / 1000 - MacDiagnosticsLogs::kKeptReportAgeSeconds * 1000;
    for (qsizetype index = MacDiagnosticsLogs::kKeptNewestReports; index < reports.size(); ++index) {
        const QFileInfo& report = reports[index];
        if (report.absoluteFilePath() == QFileInfo(keptPath).absoluteFilePath()) continue;
        if (report.lastModified().toMSecsSinceEpoch() >= oldestKept) continue;
        QFile file(report.absoluteFilePath());
        if (!file.remove()) {
            clog(LogLevel::warn, [&] {
                return QStringLiteral("Could not remove the old diagnostics report %1: %2")
                    .arg(report.absoluteFilePath(), file.errorString());
            });
        }
    }
}

}  // namespace

QString MacDiagnosticsLogs::diagnosticsFolder()
{
    return Platform::AppPaths::cachesFolder() + QStringLiteral("/diagnostics");
}

bool MacDiagnosticsLogs::isReportFileName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^Zarn-Mac-logs-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$"));
    return pattern.match(fileName).hasMatch();
}

QUrl MacDiagnosticsLogs::exportDiagnostics()
{
    Platform::LogRegistry::shared().flush();
    const QStringList newestFirst = Velmora::Logging::sortedLogFilePaths();
    QList<LogTail> tails;
    for (qsizetype index = std::min<qsizetype>(kExportedLogFiles, newestFirst.size()) - 1; index >= 0; --index)
        tails.push_back(readTail(newestFirst[index]));

    const Platform::Timestamp now = Platform::Timestamp::now();
    const QByteArray report = reportText(tails, now);
    const QString folder = makeDiagnosticsFolder();
    const QString path = folder + QStringLiteral("/Zarn-Mac-logs-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".txt");
    if (const auto problem = Platform::writeFileAtomically(path, report, 0600))
        throw Platform::FileSystemError(QStringLiteral("write"), path, *problem);
    pruneReports(folder, path, now);
    return QUrl::fromLocalFile(path);
}

}  // namespace ZarnKit
