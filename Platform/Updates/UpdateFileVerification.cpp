/*
 * Maps a downloaded archive read-only and checks it against the feed's enclosure.
 * MappedUpdateArchive::open() pairs the file with a view of its bytes, and verifyUpdateArchive()
 * checks that view; verifyUpdateFile() does both for a path and lets the mapping go on return.
 */
#include "UpdateFileVerification.h"

#include <QFile>

namespace Platform {

QString describe(UpdateFileCheck check)
{
    switch (check) {
    case UpdateFileCheck::verified: return QStringLiteral("verified");
    case UpdateFileCheck::unreadable: return QStringLiteral("the file cannot be read");
    case UpdateFileCheck::wrongLength: return QStringLiteral("the file's length is not the enclosure's");
    case UpdateFileCheck::badSignature: return QStringLiteral("the signature does not verify");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

std::optional<MappedUpdateArchive> MappedUpdateArchive::open(const QString& path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) return std::nullopt;
    // An empty file cannot be mapped; its length is checked all the same.
    if (file->size() == 0) return MappedUpdateArchive(std::move(file), {});
    const uchar* bytes = file->map(0, file->size());
    if (!bytes) return std::nullopt;
    // The view does not own the bytes: they stay mapped as long as the QFile lives, which is why
    // the two are kept together.
    const QByteArrayView view(bytes, file->size());
    return MappedUpdateArchive(std::move(file), view);
}

UpdateFileCheck verifyUpdateArchive(const MappedUpdateArchive& archive, const UpdateEnclosure& enclosure,
                                    const UpdatePublicKey& key)
{
    const QByteArrayView bytes = archive.bytes();
    // Cheap, so a truncated download is refused before its signature is computed over. An empty
    // file for an enclosure of 100 bytes ends here as wrongLength.
    if (bytes.size() != enclosure.length) return UpdateFileCheck::wrongLength;
    // An enclosure is never empty: nothing was mapped.
    if (bytes.isEmpty()) return UpdateFileCheck::unreadable;
    return key.verifies(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(), enclosure.signature)
               ? UpdateFileCheck::verified
               : UpdateFileCheck::badSignature;
}

UpdateFileCheck verifyUpdateFile(const QString& path, const UpdateEnclosure& enclosure, const UpdatePublicKey& key)
{
    const std::optional<MappedUpdateArchive> archive = MappedUpdateArchive::open(path);
    return archive ? verifyUpdateArchive(*archive, enclosure, key) : UpdateFileCheck::unreadable;
}

}  // namespace Platform
