/*
 * Turns an IntentsError into text in two forms: one for log lines, from describe(), and one
 * translated for the user, from errorDescription(). Both shorten the payload through quoted()
 * before it goes into the text; the log form then also escapes it and wraps it in quotation marks.
 * Cases without a payload map to fixed text. localizedStringResource() builds on
 * errorDescription() and adds a fallback.
 */
#include "IntentsError.h"

#include "Velmora/Logging/LogExcerpt.h"

#include <QCoreApplication>

namespace ZarnKit {

namespace {
// The most of a payload that an error quotes back, in user-perceived
// characters: of a caller's text, and of the description of a failure.
constexpr qsizetype kLongestQuotedText = 64;
constexpr qsizetype kLongestQuotedMessage = 256;

QString quoted(IntentsError::Case kind, const QString& payload)
{
    return Velmora::quotedExcerpt(payload, kind == IntentsError::Case::invalidParameter ? kLongestQuotedText
                                                                                         : kLongestQuotedMessage);
}

QString escapedInQuotes(const QString& text)
{
    QString escaped = text;
    // Backslashes are doubled first; in the other order the backslash put before a quotation mark
    // would itself be doubled. A payload of 4"x becomes "4\"x", so the end of the quoted text
    // stays recognisable in a log line.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
}  // namespace

QString IntentsError::describe() const
{
    switch (case_) {
    case Case::couldNotFetchWallpaper: return QStringLiteral("couldNotFetchWallpaper(message: %1)").arg(escapedInQuotes(quoted(case_, payload_)));
    case Case::invalidParameter:
        return QStringLiteral("invalidParameter(text: %1)").arg(escapedInQuotes(quoted(case_, payload_)));
    case Case::missingWallpaper: return QStringLiteral("missingWallpaper");
    case Case::downloadFailed: return QStringLiteral("downloadFailed");
    case Case::incompatibleVersion: return QStringLiteral("incompatibleVersion");
    }
    return {};
}

std::optional<QString> IntentsError::errorDescription() const
{
    switch (case_) {
    // The payload is put in by a single arg call, so a "%1" inside it stays plain text.
    case Case::couldNotFetchWallpaper:
        //: A shortcut action failed to fetch the wallpaper record; %1 is the underlying error.
        return QCoreApplication::translate("IntentsError", "Coudn't fetch the wallpaper. Please try again later. Error: %1")
            .arg(quoted(case_, payload_));
    case Case::invalidParameter:
        //: A shortcut action got an identifier it cannot read; %1 is that text.
        return QCoreApplication::translate("IntentsError", "Invalid parameter: %1").arg(quoted(case_, payload_));
    case Case::missingWallpaper:
        return QCoreApplication::translate("IntentsError", "Coudn't fetch the wallpaper. Please try again later.");
    case Case::downloadFailed:
        return QCoreApplication::translate("IntentsError", "Coudn't download the wallpaper. Please try again later.");
    case Case::incompatibleVersion:
        return QCoreApplication::translate("IntentsError",
                                           "The current shortcut is incompatible with the Zarn app. Please reinstall "
                                           "the helper shortcut from Zarn app and replace current one.");
    }
    // Reached only when case_ holds none of the listed values. localizedDescription() dereferences
    // this result without a check, so a new case needs its text in the switch above.
    return std::nullopt;
}

QString IntentsError::localizedStringResource() const
{
    return errorDescription().value_or(QCoreApplication::translate("IntentsError", "Unkown error"));
}

}  // namespace ZarnKit
