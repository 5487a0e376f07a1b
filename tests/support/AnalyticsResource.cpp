/*
 * Writes a small property list around the endpoint and a fixed key, and points the process at its
 * folder only once the file is complete.
 */
#include "AnalyticsResource.h"

#include <QDir>
#include <QFile>

namespace ZarnTest {

bool installAnalyticsResource(const QString& folder, const QString& endpoint)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/AnalyticsService-Info.plist"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Keeps the XML well formed when the endpoint holds a character such as & or <.
    const QByteArray escaped = endpoint.toHtmlEscaped().toUtf8();
    const QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
                            "  <key>ENDPOINT_URL</key><string>" + escaped + "</string>\n"
                            "  <key>API_KEY</key><string>test-key</string>\n</dict></plist>\n";
    // write() may only fill QFile's buffer, so a full disk can first show at flush().
    if (file.write(text) != text.size() || !file.flush()) return false;
    file.close();
    qputenv("ZARN_RESOURCES_DIR", folder.toUtf8());
    return true;
}

}  // namespace ZarnTest
