#pragma once

// What the account screens' tests share: their pictures and the identity
// service's record of the requests they caused.

#include "tests/support/IdentityServerFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

namespace ZarnTest {

// With ZARN_ACCOUNT_SCREENSHOTS set to a folder, `widget` as <name>.png there.
inline void snapshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZARN_ACCOUNT_SCREENSHOTS");
    if (folder.isEmpty()) return;
    QTest::qWait(50);  // lets the window system draw the first frame
    widget->grab().save(QDir(folder).filePath(name + ".png"));
}

// The service's records of the requests `method` `path`, oldest first.
inline QJsonArray requestsTo(IdentityServerFixture& server, const QString& method, const QString& path)
{
    QJsonArray found;
    for (const QJsonValue& value : server.apiRequests()) {
        const QJsonObject request = value.toObject();
        if (request["method"].toString() == method && request["path"].toString() == path) found.append(request);
    }
    return found;
}

}  // namespace ZarnTest
