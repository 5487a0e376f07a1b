/*
 * Turns one item of the update feed into a checked UpdateItem, or into a sentence saying why it is
 * refused. The work has two passes: readItemText() collects raw text and attributes without
 * judging them, then checkItem() and checkEnclosure() test them in a fixed order and stop at the
 * first fault. Keeping them apart means the reader moves through the item in the same way whether
 * or not it is accepted. Results travel as a variant in which a QString is the reason for refusal.
 */
#include "UpdateItemReader.h"

#include "Platform/TrustedServiceURL.h"

#include <QXmlStreamReader>

#include <optional>

namespace Platform {

namespace {

// An item's elements as the feed gives them, before they are checked.
struct ItemText {
    // The optionals tell an element that is missing from one that is empty: a missing publication
    // date is accepted, an empty one is refused as no date.
    std::optional<QString> version;
    std::optional<QString> displayVersion;
    std::optional<QString> publicationDate;
    std::optional<QString> releaseNotes;
    std::optional<QString> releaseNotesLink;
    std::optional<QString> webPage;
    std::optional<QXmlStreamAttributes> enclosure;
    QString repeatedElement;  // the first element given twice
};

// The field an element of the item fills, or null for one it does not know.
std::optional<QString>* textField(ItemText& text, const QXmlStreamReader& reader)
{
    // name() leaves out the prefix, so the namespace decides and the feed may choose its own
    // prefix. An <atom:link>, common in RSS feeds, has a namespace of its own and is not mistaken
    // for the item's <link>.
    const QStringView name = reader.name();
    if (reader.namespaceUri().isEmpty()) {
        if (name == u"link") return &text.webPage;
        if (name == u"pubDate") return &text.publicationDate;
    } else if (reader.namespaceUri() == QLatin1String(kUpdateFeedNamespace)) {
        if (name == u"version") return &text.version;
        if (name == u"displayVersion") return &text.displayVersion;
        if (name == u"releaseNotes") return &text.releaseNotes;
        if (name == u"releaseNotesLink") return &text.releaseNotesLink;
    }
    return nullptr;
}

void noteRepeated(ItemText& text, const QXmlStreamReader& reader)
{
    // The name is kept with its prefix, as the feed wrote it, for the message. It must be taken
    // before the reader moves past the start tag.
    if (text.repeatedElement.isEmpty()) text.repeatedElement = reader.qualifiedName().toString();
}

ItemText readItemText(QXmlStreamReader& reader)
{
    ItemText text;
    // Stops at the item's end tag or at an XML error. The branches each have to consume their
    // element through its end tag; otherwise its children would be read as elements of the item.
    while (reader.readNextStartElement()) {
        if (reader.namespaceUri().isEmpty() && reader.name() == u"enclosure") {
            if (text.enclosure) noteRepeated(text, reader);
            text.enclosure = reader.attributes();
            reader.skipCurrentElement();
        } else if (std::optional<QString>* field = textField(text, reader)) {
            // A repeated element overwrites the earlier value, which does no harm because
            // checkItem() refuses the item. readElementText() raises an XML error on a child
            // element, and that ends the loop.
            if (field->has_value()) noteRepeated(text, reader);
            *field = reader.readElementText();
        } else {
            reader.skipCurrentElement();
        }
    }
    return text;
}

// An absolute https address, or http to a loopback host where `plainHTTP` allows it.
std::optional<QUrl> allowedURL(const QString& text, PlainHTTP plainHTTP)
{
    const QString trimmed = text.trimmed();
    // The length is tested first, so an overlong text is never examined as an address.
    if (trimmed.size() > UpdateFeedLimits::kURLLength || !isTrustedServiceURL(trimmed, plainHTTP))
        return std::nullopt;
    return QUrl(trimmed, QUrl::StrictMode);
}

std::optional<qint64> parseLength(QStringView text)
{
    bool ok = false;
    // The conversion fails on trailing letters and on numbers too large for 64 bits. "0", "-5" and
    // "12kB" are all refused, while the limit itself is accepted.
    const qint64 length = text.trimmed().toLongLong(&ok);
    if (!ok || length <= 0 || length > UpdateFeedLimits::kDownloadBytes) return std::nullopt;
    return length;
}

std::optional<QByteArray> parseSignature(QStringView text)
{
    // Characters outside Latin-1 become '?', which is not base64, so decoding stops there. An
    // Ed25519 signature has 64 bytes, written as 88 base64 characters with padding. Only the form
    // is tested here, not whether the signature fits the download.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64) return std::nullopt;
    return decoded.decoded;
}

// How a refused address of an item is told.
QString notAllowedText(const QString& what, PlainHTTP plainHTTP)
{
    return plainHTTP == PlainHTTP::loopbackHosts ? what + QStringLiteral(" is not https (or http to a loopback host)")
                                                 : what + QStringLiteral(" is not https");
}

std::variant<UpdateEnclosure, QString> checkEnclosure(const std::optional<QXmlStreamAttributes>& attributes,
                                                      PlainHTTP plainHTTP)
{
    if (!attributes) return QStringLiteral("the item has no <enclosure>");
    UpdateEnclosure enclosure;
    // Attributes without a prefix belong to no namespace in XML, even under a default one, hence
    // the empty namespace for url, length and type.
    if (!attributes->hasAttribute(QString(), QStringLiteral("url"))) return QStringLiteral("the enclosure has no url");
    const auto url = allowedURL(attributes->value(QString(), QStringLiteral("url")).toString(), plainHTTP);
    if (!url) return notAllowedText(QStringLiteral("the enclosure's url"), plainHTTP);
    enclosure.url = *url;
    if (!attributes->hasAttribute(QString(), QStringLiteral("length")))
        return QStringLiteral("the enclosure has no length");
    const auto length = parseLength(attributes->value(QString(), QStringLiteral("length")));
    if (!length)
        return QStringLiteral("the enclosure's length is not a number of bytes from 1 to %1")
            .arg(UpdateFeedLimits::kDownloadBytes);
    enclosure.length = *length;
    // Taken as given and not checked; a missing type gives an empty string.
    enclosure.type = attributes->value(QString(), QStringLiteral("type")).toString();
    const QString namespaceUri = QLatin1String(kUpdateFeedNamespace);
    // Looked up in the feed's namespace, so an ed25519Signature without a prefix counts as
    // missing.
    if (!attributes->hasAttribute(namespaceUri, QStringLiteral("ed25519Signature")))
        return QStringLiteral("the enclosure has no signature");
    const auto signature = parseSignature(attributes->value(namespaceUri, QStringLiteral("ed25519Signature")));
    if (!signature) return QStringLiteral("the enclosure's signature is not the base64 of 64 bytes");
    enclosure.signature = *signature;
    return enclosure;
}

// The checked item, or why it is not offered.
std::variant<UpdateItem, QString> checkItem(const ItemText& text, PlainHTTP plainHTTP)
{
    // Comes first because a repeated element has kept only its last value, and nothing tells which
    // one was meant.
    if (!text.repeatedElement.isEmpty())
        return QStringLiteral("the item has more than one <%1>").arg(text.repeatedElement);
    if (!text.version) return QStringLiteral("the item has no <zarn:version>");
    const QString versionText = text.version->trimmed();
    const auto version = UpdateVersion::parse(versionText);
    // The text comes from the feed and may be of any length, so the message quotes only its
    // beginning.
    if (!version)
        return QStringLiteral("\"%1\" is not a version").arg(versionText.left(UpdateVersion::kMaximumLength));
    UpdateItem item{*version, version->text(), {}, {}, {}, {}, {}};

    const QString displayVersion = text.displayVersion.value_or(QString()).trimmed();
    if (displayVersion.size() > UpdateFeedLimits::kDisplayVersionLength)
        return QStringLiteral("the version shown is longer than %1 characters")
            .arg(UpdateFeedLimits::kDisplayVersionLength);
    // An empty or missing display version leaves the value the item was built with.
    if (!displayVersion.isEmpty()) item.displayVersion = displayVersion;
    if (text.publicationDate) {
        item.publicationDate = QDateTime::fromString(text.publicationDate->trimmed(), Qt::RFC2822Date);
        if (!item.publicationDate.isValid()) return QStringLiteral("the publication date is not an RFC 822 date");
    }
    if (text.releaseNotes && !text.releaseNotes->trimmed().isEmpty()) {
        // The limit counts UTF-8 bytes, not characters: an "é" counts as two. Notes of white space
        // alone were already passed over as missing; others are kept untrimmed.
        if (text.releaseNotes->toUtf8().size() > UpdateFeedLimits::kReleaseNotesBytes)
            return QStringLiteral("the release notes are larger than %1 bytes")
                .arg(UpdateFeedLimits::kReleaseNotesBytes);
        item.releaseNotes = *text.releaseNotes;
    }
    if (text.releaseNotesLink) {
        const auto url = allowedURL(*text.releaseNotesLink, plainHTTP);
        // An optional link that is present but not allowed refuses the whole item; it is not
        // quietly dropped.
        if (!url) return notAllowedText(QStringLiteral("the release notes' link"), plainHTTP);
        item.releaseNotesURL = *url;
    }
    if (text.webPage) {
        const auto url = allowedURL(*text.webPage, plainHTTP);
        if (!url) return notAllowedText(QStringLiteral("the item's link"), plainHTTP);
        item.webPage = *url;
    }
    auto enclosure = checkEnclosure(text.enclosure, plainHTTP);
    // The reason is passed on as it stands, since checkEnclosure() already names the enclosure in
    // it.
    if (const QString* reason = std::get_if<QString>(&enclosure)) return *reason;
    item.enclosure = std::get<UpdateEnclosure>(std::move(enclosure));
    return item;
}

}  // namespace

std::variant<UpdateItem, QString> readUpdateItem(QXmlStreamReader& reader, PlainHTTP plainHTTP)
{
    // The item is read to its end before it is judged, so after a refusal the caller can go on
    // with the next one. After an XML error the result rests on a partly read item, so the caller
    // has to look at the reader's error too.
    return checkItem(readItemText(reader), plainHTTP);
}

}  // namespace Platform
