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
    return {};
}

UpdateFileCheck verifyUpdateFile(const QString& path, const UpdateEnclosure& enclosure, const UpdatePublicKey& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return UpdateFileCheck::unreadable;
    if (file.size() != enclosure.length) return UpdateFileCheck::wrongLength;
    // An enclosure is never empty, and an empty file cannot be mapped.
    const uchar* bytes = file.map(0, file.size());
    if (!bytes) return UpdateFileCheck::unreadable;
    return key.verifies(bytes, file.size(), enclosure.signature) ? UpdateFileCheck::verified
                                                                  : UpdateFileCheck::badSignature;
}

}  // namespace Platform
