#pragma once

#include "PrivateBus.h"

#include <QList>
#include <QString>

#include <optional>

namespace ZarnTest {

// One notification a program asked the desktop to show.
struct NotifiedText {
    QString summary;
    QString body;
};

// What the notification server on `bus` (python-dbusmock's notification_daemon
// template, a BusMock) was asked to show, in order; none when it cannot be asked.
std::optional<QList<NotifiedText>> notifiedTexts(const PrivateBus& bus);

}  // namespace ZarnTest
