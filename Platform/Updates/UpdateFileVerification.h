#pragma once

#include "Platform/Updates/UpdateFeed.h"
#include "Platform/Updates/UpdatePublicKey.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

class QFile;

namespace Platform {

enum class UpdateFileCheck {
    verified,
    unreadable,
    wrongLength,   // not the enclosure's length
    badSignature,  // not signed by the key
};

// "the signature does not verify", for log lines.
QString describe(UpdateFileCheck check);

// A downloaded archive opened once and mapped into memory (not copied): its
// signature is checked over these bytes and these same bytes are unpacked.
// The mapping stays valid when the file is removed. Copies share it; it may
// be read on any thread. The file must not change while it is used (keep it
// in a private folder).
class MappedUpdateArchive {
public:
    // Nothing when the file cannot be opened or mapped.
    static std::optional<MappedUpdateArchive> open(const QString& path);

    QByteArrayView bytes() const { return bytes_; }

private:
    MappedUpdateArchive(std::shared_ptr<QFile> file, QByteArrayView bytes) : file_(std::move(file)), bytes_(bytes) {}

    std::shared_ptr<QFile> file_;
    QByteArrayView bytes_;
};

// Whether `archive` is the enclosure's, byte for byte: its length first, then
// its signature. Reads all of it: run it on a worker thread.
UpdateFileCheck verifyUpdateArchive(const MappedUpdateArchive& archive, const UpdateEnclosure& enclosure,
                                    const UpdatePublicKey& key);

// verifyUpdateArchive() of the file at `path`.
UpdateFileCheck verifyUpdateFile(const QString& path, const UpdateEnclosure& enclosure, const UpdatePublicKey& key);

}  // namespace Platform
