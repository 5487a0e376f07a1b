#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The syntax of freedesktop.org desktop entry files (".desktop"), as far as the
// entries this program writes and reads need it.
namespace Platform::DesktopEntry {

// A value of type string: "\" as "\\", newline, tab and carriage return as
// "\n", "\t", "\r", and a leading space as "\s".
QString escapedString(QStringView value);

// The value of an Exec key that runs `arguments` (the program first) exactly as
// given. An argument with a reserved character is put in double quotes, with
// '"', '`', '$' and '\' escaped by a backslash inside them; '%' is written
// "%%" so that it is never taken for a field code. The result is ready for the
// file: the string escapes are applied too.
QString execValue(const QStringList& arguments);

// The keys of the "Desktop Entry" group with their values, the string escapes
// undone. Comments, other groups and localized variants ("Name[de]") are
// separate keys or left out; a later line with the same key wins.
QHash<QString, QString> mainGroup(const QByteArray& contents);

// A boolean as desktop entry readers take it: "true" or "1", "false" or "0",
// surrounding blanks ignored; none for any other text.
std::optional<bool> booleanValue(const QString& value);

}  // namespace Platform::DesktopEntry
