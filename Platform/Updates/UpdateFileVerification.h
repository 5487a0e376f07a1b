#pragma once

#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdatePublicKey.h"

#include <QString>

namespace Platform {

enum class UpdateFileCheck {
    verified,
    unreadable,
    wrongLength,   // not the enclosure's length
    badSignature,  // not signed by the key
};

// "the signature does not verify", for log lines.
QString describe(UpdateFileCheck check);

// Whether the downloaded file at `path` is the enclosure's, byte for byte:
// its length first, then its signature over the file mapped into memory (not
// copied). Reads the whole file: run it on a worker thread. The file must not
// change while it is checked (keep it in a private folder).
UpdateFileCheck verifyUpdateFile(const QString& path, const UpdateEnclosure& enclosure, const UpdatePublicKey& key);

}  // namespace Platform
