/*
 * Keeps one Qt program running on an X display and compares the screens it reports with the
 * monitors xrandr lists. Each question is a newline written to the probe, and the answer is one
 * line of JSON read back. layout() and layoutOf() bring the two sides into the same text through
 * describe(), waitForLayout() polls until they agree, and seeThrough() puts such a wait before and
 * after a change on the server.
 */
#include "QtClientScreens.h"

#include "BusDaemon.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace ZarnTest {

namespace {

constexpr int kAnswerTimeoutMs = 10000;
// Qt takes in RandR's events on its own event loop.
constexpr int kChangeTimeoutMs = 10000;

}  // namespace

QtClientScreens::QtClientScreens(const QProcessEnvironment& environment)
{
    QProcessEnvironment probeEnvironment = environment;
    // The probe has to be an X client, whatever platform the given environment asks for.
    probeEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    probe_.setProcessEnvironment(probeEnvironment);
    // Standard output carries only the answers; the probe's messages go to the test's own standard
    // error.
    probe_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTest(probe_);
    probe_.start(QStringLiteral(ZARN_QT_SCREENS_PROBE), {});
    // Asks a first question right away, so that a probe that started but shows no screens is
    // reported here and not as a failed wait later.
    if (!probe_.waitForStarted())
        failure_ = QStringLiteral("the screens probe did not start: ") + probe_.errorString();
    else if (screens().empty())
        failure_ = QStringLiteral("the screens probe sees no screen on ") + environment.value(QStringLiteral("DISPLAY"));
}

QtClientScreens::~QtClientScreens()
{
    // The probe quits by itself at the end of its input; it is stopped only if it has not ended
    // within five seconds.
    probe_.closeWriteChannel();
    if (!probe_.waitForFinished(5000)) stopProcess(probe_);
}

std::vector<Platform::Screen> QtClientScreens::screens() const
{
    std::vector<Platform::Screen> result;
    if (probe_.state() != QProcess::Running || probe_.write("\n") != 1) return result;
    const QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (!probe_.canReadLine() && probe_.state() == QProcess::Running && !deadline.hasExpired())
        probe_.waitForReadyRead(int(deadline.remainingTime()));
    // An empty or incomplete line, as after a timeout, parses to an empty array and so gives no
    // screens.
    const QJsonArray answer = QJsonDocument::fromJson(probe_.readLine()).array();
    for (const QJsonValue& value : answer) {
        const QJsonObject entry = value.toObject();
        const QJsonArray frame = entry.value(QLatin1String("frame")).toArray();
        Platform::Screen screen;
        screen.frame = QRectF(frame.at(0).toDouble(), frame.at(1).toDouble(), frame.at(2).toDouble(), frame.at(3).toDouble());
        screen.devicePixelRatio = entry.value(QLatin1String("devicePixelRatio")).toDouble();
        screen.connector = entry.value(QLatin1String("connector")).toString();
        screen.manufacturer = entry.value(QLatin1String("manufacturer")).toString();
        screen.model = entry.value(QLatin1String("model")).toString();
        screen.serialNumber = entry.value(QLatin1String("serialNumber")).toString();
        result.push_back(screen);
    }
    return result;
}

QString QtClientScreens::describe(const QString& connector, QRect geometry)
{
    return QStringLiteral("%1 %2x%3+%4+%5").arg(connector).arg(geometry.width()).arg(geometry.height()).arg(geometry.x()).arg(geometry.y());
}

// The order is that of `outputs`, not RandR's. An output that is not shown is left out, so the
// result can be shorter than `outputs`.
QStringList QtClientScreens::layoutOf(const PrivateXServer& server, const QStringList& outputs)
{
    const QList<PrivateXServer::Monitor> monitors = server.monitors();
    QStringList layout;
    for (const QString& output : outputs) {
        for (const PrivateXServer::Monitor& monitor : monitors)
            if (monitor.output == output) layout << describe(output, monitor.geometry);
    }
    return layout;
}

QString QtClientScreens::seeThrough(PrivateXServer& server, const QStringList& before, const QStringList& changes,
                                   const QStringList& after) const
{
    if (!waitForLayout(layoutOf(server, before))) return QStringLiteral("Qt sees ") + layout().join(QStringLiteral(", "));
    const QString failure = server.change(changes);
    if (!failure.isEmpty()) return failure;
    // Reads the server's monitors anew, since the change may have moved or resized them.
    if (!waitForLayout(layoutOf(server, after)))
        return QStringLiteral("after %1 Qt sees %2").arg(changes.join(QStringLiteral(", ")), layout().join(QStringLiteral(", ")));
    return {};
}

QStringList QtClientScreens::layout() const
{
    QStringList monitors;
    for (const Platform::Screen& screen : screens()) monitors << describe(screen.connector, screen.frame.toRect());
    return monitors;
}

bool QtClientScreens::waitForLayout(const QStringList& expected) const
{
    const QDeadlineTimer deadline(kChangeTimeoutMs);
    // Compares order as well as places, and does so at least once before the deadline counts.
    while (layout() != expected) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace ZarnTest
