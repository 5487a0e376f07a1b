#pragma once

#include "Platform/LinkOpener.h"

#include <QList>
#include <QUrl>

namespace ZarnTest {

// A link opener that records what would reach the desktop instead of handing it over.
class RecordingLinkOpener : public Platform::LinkOpener {
public:
    QList<QUrl> handedOver;

protected:
    void handOver(const QUrl& url) override { handedOver.append(url); }
};

}  // namespace ZarnTest
