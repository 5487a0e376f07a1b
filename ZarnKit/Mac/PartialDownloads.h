#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace ZarnKit {

// The hidden files a download writes before its picture is complete
// (".<UUID>.part", then ".<UUID>.download"; see hiddenFileName), and which of
// them the downloads of this process are writing. A crash leaves such files
// behind; the cache upkeep removes them. Thread-safe.
class PartialDownloads {
public:
    // Marks a path as in use by a running download until it is destroyed.
    class Claim {
    public:
        Claim() = default;
        ~Claim() { release(); }
        Claim(Claim&& other) noexcept : path_(std::exchange(other.path_, {})) {}
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        friend class PartialDownloads;
        explicit Claim(QString path) : path_(std::move(path)) {}
        void release();
        QString path_;
    };

    // Call before the file is made, so that it is never seen unclaimed.
    static Claim claim(const QString& path);

    static bool isPartialFileName(const QString& name);

    // Removes the partial files of `folder` that no download of this process
    // writes and that were last written before the oldest running download
    // began. Returns the removed paths.
    static QStringList removeLeftovers(const QString& folder);
};

}  // namespace ZarnKit
