#pragma once

#include "Platform/Error.h"
#include "Platform/TrustedServiceURL.h"
#include "Platform/Updates/UpdateVersion.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

namespace Platform {

// The namespace of the updater's own elements and attributes in the RSS feed
// (docs/UPDATE-FEED.md). It names the format, not a place: it never changes.
inline constexpr char kUpdateFeedNamespace[] = "https://zarn.tavelorn.invalid/xml/update/1";

// What a feed and one of its items may hold.
namespace UpdateFeedLimits {
inline constexpr qsizetype kDocumentBytes = 1024 * 1024;
inline constexpr qsizetype kItems = 200;
inline constexpr qsizetype kReleaseNotesBytes = 256 * 1024;  // in UTF-8
inline constexpr qsizetype kDisplayVersionLength = UpdateVersion::kMaximumLength;
inline constexpr qsizetype kURLLength = 4096;
inline constexpr qint64 kDownloadBytes = qint64(2) * 1024 * 1024 * 1024;
}  // namespace UpdateFeedLimits

// The file of a release: where to fetch it, its exact length and the
// Ed25519 signature of its bytes.
struct UpdateEnclosure {
    QUrl url;
    qint64 length = 0;
    QString type;
    QByteArray signature;  // 64 bytes
};

// One release the feed offers.
struct UpdateItem {
    UpdateVersion version;       // compared with the running version
    QString displayVersion;      // shown; the compared version's text when the feed names none
    QDateTime publicationDate;   // invalid when the feed gives none
    QString releaseNotes;        // Markdown; empty when the feed has none inline
    QUrl releaseNotesURL;        // a Markdown file; empty when none
    QUrl webPage;                // the release's page; empty when none
    UpdateEnclosure enclosure;
};

// An item the feed holds but the updater does not offer, and why.
struct SkippedUpdateItem {
    qsizetype position = 0;  // 1 for the feed's first item
    QString reason;
};

struct UpdateFeed {
    QList<UpdateItem> items;  // in the feed's order
    QList<SkippedUpdateItem> skipped;
};

enum class UpdateFeedFailure {
    tooLarge,   // over UpdateFeedLimits
    malformed,  // not XML, or not an RSS 2.0 feed
};

// A feed that cannot be read at all.
class UpdateFeedError : public KindedError<UpdateFeedFailure> {
public:
    using Kind = UpdateFeedFailure;
    using KindedError::KindedError;
    QString describe() const override;
};

// Reads an update feed. Items that are incomplete or name an address other
// than https (or http to a loopback host, where `plainHTTP` allows it: see
// updatePlainHTTP()) are skipped, not offered; unknown elements are passed
// over. Throws UpdateFeedError.
UpdateFeed parseUpdateFeed(const QByteArray& document, PlainHTTP plainHTTP = PlainHTTP::loopbackHosts);

// Called at the start of every parseUpdateFeed(), on the thread that parses;
// none by default. Tests see through it where the feed is read.
void setFeedParseObserverForTesting(std::function<void()> observer);

}  // namespace Platform
