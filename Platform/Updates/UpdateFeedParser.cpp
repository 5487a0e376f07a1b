/*
 * Turns an RSS 2.0 document into offered and skipped items in one forward pass of a stream reader.
 * parseUpdateFeed() checks the size, moves to the root, gives the first channel to readChannel()
 * and then reads on to the end. The functions share that reader, so where one leaves it is where
 * the next goes on. An unusable item becomes a skipped entry, while broken XML or too many items
 * throws and drops what was read so far.
 */
#include "UpdateFeed.h"

#include "UpdateItemReader.h"

#include <QXmlStreamReader>

#include <mutex>

namespace Platform {

namespace {

using FeedErrorKind = UpdateFeedError::Kind;

[[noreturn]] void refuse(QString reason)
{
    throw UpdateFeedError(FeedErrorKind::malformed, std::move(reason));
}

[[noreturn]] void refuseXml(const QXmlStreamReader& reader)
{
    refuse(QStringLiteral("%1 (line %2, column %3)")
               .arg(reader.errorString())
               .arg(reader.lineNumber())
               .arg(reader.columnNumber()));
}

// An element of another namespace with the same local name, such as a foreign "item", does not
// match.
bool isRssElement(const QXmlStreamReader& reader, QStringView name)
{
    return reader.namespaceUri().isEmpty() && reader.name() == name;
}

// Moves to the root element. A document type declaration is refused: the
// feed needs none, and its entities are a way to blow a small feed up.
void readToRoot(QXmlStreamReader& reader)
{
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) refuse(QStringLiteral("the feed has a document type declaration"));
        if (token == QXmlStreamReader::StartElement) return;
    }
    // The loop also ends on a reader error, which says more than the missing root would.
    if (reader.hasError()) refuseXml(reader);
    refuse(QStringLiteral("the feed has no root element"));
}

void readChannel(QXmlStreamReader& reader, PlainHTTP plainHTTP, UpdateFeed& feed)
{
    qsizetype position = 0;
    // Stops at the channel's end tag or on an error; parseUpdateFeed() tells the two apart
    // afterwards.
    while (reader.readNextStartElement()) {
        if (!isRssElement(reader, u"item")) {
            reader.skipCurrentElement();
            continue;
        }
        // Skipped items count too: the 201st item refuses the whole feed, whatever became of the
        // first 200.
        if (++position > UpdateFeedLimits::kItems)
            throw UpdateFeedError(FeedErrorKind::tooLarge,
                                  QStringLiteral("the feed has more than %1 items").arg(UpdateFeedLimits::kItems));
        auto item = readUpdateItem(reader, plainHTTP);
        // Checked before the result is used, or broken XML inside an item would pass as a mere
        // skipped item.
        if (reader.hasError()) refuseXml(reader);
        if (UpdateItem* offered = std::get_if<UpdateItem>(&item))
            feed.items << std::move(*offered);
        else
            feed.skipped << SkippedUpdateItem{position, std::get<QString>(item)};
    }
}

}  // namespace

QString UpdateFeedError::describe() const
{
    return QStringLiteral("The update feed cannot be read: %1.").arg(detail());
}

namespace {
std::mutex feedParseObserverMutex;
std::function<void()> feedParseObserver;
}  // namespace

void setFeedParseObserverForTesting(std::function<void()> observer)
{
    const std::lock_guard lock(feedParseObserverMutex);
    feedParseObserver = std::move(observer);
}

UpdateFeed parseUpdateFeed(const QByteArray& document, PlainHTTP plainHTTP)
{
    {
        // The lock is held during the call, so the observer must not itself parse a feed or set an
        // observer.
        const std::lock_guard lock(feedParseObserverMutex);
        if (feedParseObserver) feedParseObserver();
    }
    if (document.size() > UpdateFeedLimits::kDocumentBytes)
        throw UpdateFeedError(FeedErrorKind::tooLarge,
                              QStringLiteral("the feed is larger than %1 bytes").arg(UpdateFeedLimits::kDocumentBytes));
    QXmlStreamReader reader(document);
    readToRoot(reader);
    if (!isRssElement(reader, u"rss")) refuse(QStringLiteral("the root element is not <rss>"));
    if (reader.attributes().value(QStringLiteral("version")) != u"2.0")
        refuse(QStringLiteral("the feed is not RSS 2.0"));

    UpdateFeed feed;
    bool hasChannel = false;
    while (reader.readNextStartElement()) {
        if (isRssElement(reader, u"channel") && !hasChannel) {
            hasChannel = true;
            readChannel(reader, plainHTTP, feed);
        } else {
            reader.skipCurrentElement();
        }
    }
    // Read to the end: a feed that breaks off after its items is still broken.
    while (!reader.atEnd()) reader.readNext();
    if (reader.hasError()) refuseXml(reader);
    // Comes after the XML check, so that a document broken before its channel is reported as
    // broken XML.
    if (!hasChannel) refuse(QStringLiteral("the feed has no <channel>"));
    return feed;
}

}  // namespace Platform
