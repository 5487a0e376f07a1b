#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

// Addresses handed to the program from outside: its own arguments, and those
// of any process on the session bus.
namespace Zarn::OpenedUrl {

// The address `text` names when the program takes it: the text itself begins
// with the scheme "zarn:" (ASCII letters in any case, as schemes are
// case-insensitive and desktops pass them on as written), parses as a strict
// URL and has at most 8192 characters. Nothing else is opened: not web
// addresses, not files, not texts that only a tolerant parse would mend.
std::optional<QUrl> accepted(QStringView text);

// How many addresses of one call the program opens; the rest are refused.
inline constexpr qsizetype kAddressesPerCall = 16;

// `text` as log lines show it: without user information, query and fragment,
// which may carry sign-in codes or secrets, and cut to kLoggedLength
// characters, so that a call of long addresses does not rotate the log away.
inline constexpr qsizetype kLoggedLength = 256;
QString loggable(const QString& text);
QString loggable(const QUrl& url);

}  // namespace Zarn::OpenedUrl
