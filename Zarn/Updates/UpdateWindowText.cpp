#include "UpdateWindowText.h"

#include "Zarn/Common/ServerText.h"

#include <QLocale>

namespace Zarn {

QString isolatedUpdateText(const QString& text)
{
    // First strong isolate ... pop directional isolate; the text itself can
    // hold neither, since shownServerText drops them.
    return QChar(0x2068) + shownServerText(text) + QChar(0x2069);
}

QString updateByteCountText(qint64 bytes)
{
    // Decimal units, as download sizes are usually given.
    return QLocale().formattedDataSize(qMax<qint64>(bytes, 0), 1, QLocale::DataSizeSIFormat);
}

}  // namespace Zarn
