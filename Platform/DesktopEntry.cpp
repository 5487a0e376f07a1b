/*
 * Turns argument lists and strings into desktop entry text and reads such text back. Writing has
 * two layers: execValue() quotes each argument, joins them with spaces and then escapes the whole
 * as a string. Reading undoes only the string layer, so an Exec value from mainGroup() still has
 * its quotes and doubled percent signs. The functions keep no state between calls.
 */
#include "DesktopEntry.h"

#include <algorithm>

namespace Platform::DesktopEntry {

namespace {

bool isReserved(QChar c)
{
    // Control characters other than tab and newline are not in the list, but
    // an argument holding one is quoted all the same.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`");
    return reserved.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// An empty argument is quoted as well, since otherwise it would vanish between the joining spaces.
// A percent sign alone does not call for quotes: 50% becomes 50%%, while a$b becomes "a\$b".
QString quotedArgument(const QString& argument)
{
    const bool needsQuotes = argument.isEmpty() || std::any_of(argument.begin(), argument.end(), isReserved);
    QString text;
    if (needsQuotes) text += QLatin1Char('"');
    for (const QChar c : argument) {
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) text += QLatin1Char('\\');
        text += c;
        // Field codes are expanded after the quotes are undone, so a percent
        // sign needs doubling inside quotes as well.
        if (c == u'%') text += QLatin1Char('%');
    }
    if (needsQuotes) text += QLatin1Char('"');
    return text;
}

QString unescapedString(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash that ends the value has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        // Taking both characters at once keeps an escaped backslash from starting another escape:
        // \\n gives a backslash and the letter n, not a newline.
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': text += QLatin1Char(' '); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case '\\': text += QLatin1Char('\\'); break;
        default:
            // Escapes of list values ("\;") and unknown ones stay as written.
            text += c;
            text += next;
        }
    }
    return text;
}

}  // namespace

QString escapedString(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\': text += QLatin1String("\\\\"); break;
        case '\n': text += QLatin1String("\\n"); break;
        case '\t': text += QLatin1String("\\t"); break;
        case '\r': text += QLatin1String("\\r"); break;
        case ' ':
            // Readers drop blanks after the equals sign.
            text += i == 0 ? QLatin1String("\\s") : QLatin1String(" ");
            break;
        default: text += c;
        }
    }
    return text;
}

QString execValue(const QStringList& arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString& argument : arguments) quoted << quotedArgument(argument);
    // The string escapes must come last, because they also double the backslashes that quoting
    // added: a$b is quoted as "a\$b" and stands in the file as "a\\$b".
    return escapedString(quoted.join(QLatin1Char(' ')));
}

QHash<QString, QString> mainGroup(const QByteArray& contents)
{
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    const QString text = QString::fromUtf8(contents);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines without an equals sign (-1) and those with nothing before it (0).
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed().toString();
        if (key.isEmpty()) continue;
        // Blanks are trimmed before the escapes are undone, so a leading space written as \s
        // survives.
        keys.insert(key, unescapedString(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

std::optional<bool> booleanValue(const QString& value)
{
    // The comparison is case-sensitive: "True" gives none.
    const QString word = value.trimmed();
    if (word == u"true" || word == u"1") return true;
    if (word == u"false" || word == u"0") return false;
    return std::nullopt;
}

}  // namespace Platform::DesktopEntry
