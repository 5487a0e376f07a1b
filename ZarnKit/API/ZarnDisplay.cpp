/*
 * Produces the two display texts from the first screen of a screen source, and converts display
 * metrics to and from JSON. The two halves are independent: the texts are built straight from the
 * screen and do not pass through Metrics.
 */
#include "ZarnDisplay.h"

#include "Platform/ScreenSource.h"

#include <cmath>

namespace ZarnKit::ZarnDisplay {

namespace {

// Truncated toward zero and written without exponent or fraction; any
// magnitude is safe, unlike a cast to an integer type.
QString truncatedText(double value)
{
    // Adding 0.0 turns negative zero into plain zero: -0.4 truncates to -0.0 and would otherwise
    // keep its sign in the text.
    return QString::number(std::trunc(value) + 0.0, 'f', 0);
}

// A size as a two-number array [width, height].
struct SizeCodec {
    static Size read(const QJsonValue& value, const QString& path)
    {
        const QJsonArray array = Platform::Json::readArray(value, path);
        // The length is checked before the elements are read, so [1,2,3] is refused with a count
        // of 3 instead of losing its last number.
        if (array.size() != 2)
            throw Platform::Json::DecodingError(path, QStringLiteral("expected two numbers, found %1").arg(array.size()));
        return {Platform::Json::Codec<double>::read(array.at(0), Platform::Json::childPath(path, 0)),
                Platform::Json::Codec<double>::read(array.at(1), Platform::Json::childPath(path, 1))};
    }
    static QJsonValue write(const Size& size)
    {
        return QJsonArray{Platform::Json::Codec<double>::write(size.width), Platform::Json::Codec<double>::write(size.height)};
    }
};

}  // namespace

SizeTexts sizeTexts() { return sizeTexts(Platform::ScreenSource::system()); }

SizeTexts sizeTexts(const Platform::ScreenSource& source)
{
    const auto screens = source.screens();
    // This must come before front(), which needs at least one screen.
    if (screens.empty()) return {QStringLiteral("unknown"), QStringLiteral("unknown")};

    const auto& screen = screens.front();
    const double width = screen.frame.width();
    const double height = screen.frame.height();
    const double scale = screen.devicePixelRatio;
    // Pixels are multiplied first and truncated afterwards, while the scale in the first text is
    // truncated alone. A 1280 by 720 screen at scale 1.5 gives "1280x720x1" and "1920x1080".
    return {truncatedText(width) + QLatin1Char('x') + truncatedText(height) + QLatin1Char('x') + truncatedText(scale),
            truncatedText(width * scale) + QLatin1Char('x') + truncatedText(height * scale)};
}

Metrics Metrics::fromJson(const Platform::Json::Reader& reader)
{
    // Values are matched by position, and size and nativeSize share a type, so swapping them would
    // compile unnoticed.
    return {reader.required<Size, SizeCodec>(QStringLiteral("size")), reader.required<double>(QStringLiteral("scale")),
            reader.required<Size, SizeCodec>(QStringLiteral("nativeSize"))};
}

QJsonObject Metrics::toJson() const
{
    return Platform::Json::Writer()
        .setWith<SizeCodec>(QStringLiteral("size"), size)
        .set(QStringLiteral("scale"), scale)
        .setWith<SizeCodec>(QStringLiteral("nativeSize"), nativeSize)
        .object();
}

}  // namespace ZarnKit::ZarnDisplay
