#include "ServerText.h"

namespace Zarn {

namespace {

bool isDroppedControl(char16_t c)
{
    if (c == u'\n' || c == u'\t') return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString shownServerText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text)
        if (!isDroppedControl(c.unicode())) shown += c;
    return shown;
}

}  // namespace Zarn
