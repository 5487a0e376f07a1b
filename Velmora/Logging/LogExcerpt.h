#pragma once

#include <QString>
#include <QStringView>

namespace Velmora {

// The most of a server's text (a body, an error message, a description
// built from fetched values) that a log line carries.
inline constexpr qsizetype kLongestLoggedText = 1024;
// The longest record the log keeps, whatever its message holds.
inline constexpr qsizetype kLongestLogRecord = 64 * 1024;

// `text` on one line, bounded: CR and LF escaped as "\r" and "\n", and more
// than `kLongestLoggedText` user-perceived characters cut to that many,
// followed by "...<truncated>". Reads only the start of a long text.
QString logExcerpt(QStringView text);

// A caller's text as a message quotes it back: as logExcerpt, but every other
// control or format character too (tabs, bidirectional overrides, zero-width
// marks, line separators, lone surrogates) escaped as "\u{202E}", and cut
// after `longest` user-perceived characters.
QString quotedExcerpt(QStringView text, qsizetype longest);

// `message` cut after `kLongestLogRecord` characters, followed by
// "...<truncated>"; unchanged when shorter.
QString boundedLogRecord(QString message);

}  // namespace Velmora
