/*
 * Keeps the account of an undone update in a file beside the installation, outside the folders
 * that a switch exchanges. Writing turns the fields into named entries and replaces the file
 * atomically. Taking reads the file, deletes it and only then parses, so a damaged record goes
 * too. The cause travels as a word, through two functions that must stay in step.
 */
#include "FailedUpdateRecord.h"

#include "Platform/AtomicFile.h"
#include "Platform/Updates/UpdateRecordFile.h"

#include <QFile>

namespace Platform {

namespace {

const QByteArray kRecordKind = "zarn-failed-update 1";

QString causeName(FailedUpdateRecord::Cause cause)
{
    using Cause = FailedUpdateRecord::Cause;
    // No default case, so that a compiler can warn when a cause is added without a word for it.
    switch (cause) {
    case Cause::exited: return QStringLiteral("exited");
    case Cause::notReported: return QStringLiteral("not-reported");
    case Cause::notStarted: return QStringLiteral("not-started");
    case Cause::interrupted: return QStringLiteral("interrupted");
    }
    return {};
}

FailedUpdateRecord::Cause causeNamed(const QString& name)
{
    using Cause = FailedUpdateRecord::Cause;
    // "interrupted" is not in the list because it is the fallback for a word not known here. A new
    // cause has to be added to the list, or it reads back as interrupted.
    for (const Cause cause : {Cause::exited, Cause::notReported, Cause::notStarted})
        if (causeName(cause) == name) return cause;
    return Cause::interrupted;
}

}  // namespace

QString FailedUpdateRecord::pathFor(const QString& root)
{
    return UpdateRecordFile::besideInstallation(root, QStringLiteral(".update-failed"));
}

bool FailedUpdateRecord::write(const QString& root) const
{
    const QByteArray bytes = UpdateRecordFile::format(kRecordKind, {{"version", version},
                                                                     {"display", displayVersion},
                                                                     {"cause", causeName(cause)},
                                                                     {"detail", detail}});
    return !writeFileAtomically(pathFor(root), bytes);
}

std::optional<FailedUpdateRecord> FailedUpdateRecord::take(const QString& root)
{
    QFile file(pathFor(root));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Reads at most 65,536 bytes, so that a file of unexpected size cannot fill the memory.
    const QByteArray bytes = file.read(64 * 1024);
    file.close();
    file.remove();
    const auto fields = UpdateRecordFile::parse(bytes, kRecordKind, {"version", "display", "cause"});
    if (!fields) return std::nullopt;
    return FailedUpdateRecord{.version = fields->value("version"),
                              .displayVersion = fields->value("display"),
                              .cause = causeNamed(fields->value("cause")),
                              .detail = fields->value("detail")};
}

bool FailedUpdateRecord::exists(const QString& root) { return QFile::exists(pathFor(root)); }

}  // namespace Platform
