// XFCE keeps a picture per monitor and workspace in xfconfd's `xfce4-desktop`
// channel, under /backdrop/screen0/monitor<CONNECTOR>/workspace<N>/; xfdesktop
// follows every change there. The backend talks to xfconfd over the session
// bus (what xfconf-query does too), so values travel as typed D-Bus arguments.
#include "DesktopBackends.h"
#include "DesktopSupport.h"

#include <QCoreApplication>
#include <QDBusVariant>
#include <QRegularExpression>

#include <map>

namespace Platform {

namespace {

const QString kXfconfService = QStringLiteral("org.xfce.Xfconf");
const QString kXfconfPath = QStringLiteral("/org/xfce/Xfconf");
const QString kXfconfInterface = QStringLiteral("org.xfce.Xfconf");
const QString kChannel = QStringLiteral("xfce4-desktop");
const QString kLastImage = QStringLiteral("last-image");

// The context string is part of the translation lookup, so changing it detaches these messages
// from their catalogue entries.
QString xfceText(const char* text) { return QCoreApplication::translate("Platform::XfceBackend", text); }

// Both errors mean that nothing is stored yet. The readers turn them into an empty result and let
// every other bus error through.
bool isNotFound(const DesktopServiceError& error)
{
    return error.errorName() == QLatin1String("org.xfce.Xfconf.Error.PropertyNotFound")
        || error.errorName() == QLatin1String("org.xfce.Xfconf.Error.ChannelNotFound");
}

// The properties of one monitor's workspaces: workspace number -> (name -> value).
using Workspaces = std::map<int, QVariantMap>;

// Keeps no state: each call reads xfconfd afresh. setPicture finds the monitor's workspaces,
// writes to each, then reads each back, since an accepted write alone does not prove that the
// value stayed.
class XfceBackend final : public DesktopBackend {
public:
    QString name() const override { return QStringLiteral("XFCE"); }
    Scope scope() const override { return Scope::perScreen; }

    QCoro::Task<DesktopPicture> currentPicture(DesktopScreen screen) override
    {
        const Workspaces workspaces = co_await readWorkspaces(screen);
        // The lowest-numbered workspace that has a picture stands for the monitor.
        for (const auto& [number, properties] : workspaces) {
            // The map is ordered by number, so the first hit is the lowest. Workspaces that hold
            // only a style or colours are passed over.
            if (!properties.contains(kLastImage)) continue;
            DesktopPicture picture{properties.value(kLastImage).toString(), properties};
            picture.options.remove(kLastImage);
            co_return picture;
        }
        co_return DesktopPicture{};
    }

    // Only last-image is written: image-style and the colours of each
    // workspace stay as they are, which is how `current.options` are kept.
    QCoro::Task<> setPicture(DesktopScreen screen, QString filePath, DesktopPicture) override
    {
        requireAbsolutePath(filePath);
        // A workspace counts here as soon as it has any property, so one with only a style gets
        // the picture too.
        const Workspaces workspaces = co_await readWorkspaces(screen);
        QList<int> numbers;
        for (const auto& entry : workspaces) numbers.append(entry.first);
        // A monitor that never had a picture gets its first workspace (xfdesktop
        // 4.18 stores a first picture of its own, 4.20 none).
        if (numbers.isEmpty()) numbers.append(0);

        const QString refused = xfceText("XFCE refused the picture for %1").arg(describeScreen(screen));
        for (const int number : numbers) {
            QDBusMessage set = method(QStringLiteral("SetProperty"));
            // The value goes out wrapped as a D-Bus variant; a bare QString would be sent as a
            // plain string and change the call's signature. Workspaces are written one after
            // another, so if a call throws, the earlier ones keep the new picture.
            set << kChannel << lastImagePath(screen, number) << QVariant::fromValue(QDBusVariant(filePath));
            co_await DesktopDBus::call(bus(), set, refused);
        }

        for (const int number : numbers) {
            const QString shown = co_await readLastImage(screen, number);
            if (shown == filePath) continue;
            // An empty string from readLastImage covers both a missing property and an empty one.
            const QString what = shown.isEmpty() ? xfceText("no picture") : QStringLiteral("“%1”").arg(shown);
            // Stored numbers start at 0 and the message counts from 1, so workspace0 is reported
            // as workspace 1. The second text leaves out the monitor's name.
            throw DesktopBackendError(xfceText("XFCE accepted the picture for %1, but workspace %2 still shows %3.")
                                          .arg(describeScreen(screen), QString::number(number + 1), what),
                                      xfceText("XFCE accepted the picture, but workspace %1 still shows %2.")
                                          .arg(QString::number(number + 1), what));
        }
    }

private:
    static QDBusConnection bus() { return QDBusConnection::sessionBus(); }

    static QDBusMessage method(const QString& name) { return QDBusMessage::createMethodCall(kXfconfService, kXfconfPath, kXfconfInterface, name); }

    static QString monitorPath(const DesktopScreen& screen)
    {
        return QStringLiteral("/backdrop/screen0/monitor") + screen.connector;
    }

    static QString lastImagePath(const DesktopScreen& screen, int workspace)
    {
        // For connector HDMI-1 and workspace 0 this gives
        // /backdrop/screen0/monitorHDMI-1/workspace0/last-image.
        return QStringLiteral("%1/workspace%2/%3").arg(monitorPath(screen)).arg(workspace).arg(kLastImage);
    }

    // Takes the screen by value, so the coroutine's own copy stays valid while it is suspended on
    // the bus call.
    static QCoro::Task<Workspaces> readWorkspaces(DesktopScreen screen)
    {
        // Without a connector the base path would end in "monitor" and be a prefix of every
        // monitor's path.
        if (screen.connector.isEmpty())
            throw DesktopBackendError(xfceText("XFCE names monitors by their connector, and %1 has none.").arg(describeScreen(screen)),
                                      xfceText("XFCE names monitors by their connector, and the chosen displays have none."));
        const QString base = monitorPath(screen);
        QDBusMessage list = method(QStringLiteral("GetAllProperties"));
        list << kChannel << base;
        QVariantMap properties;
        try {
            const QDBusMessage reply = co_await DesktopDBus::call(
                bus(), list, xfceText("The XFCE settings of %1 could not be read").arg(describeScreen(screen)));
            if (!reply.arguments().isEmpty()) properties = DesktopDBus::plainValue(reply.arguments().constFirst()).toMap();
        } catch (const DesktopServiceError& error) {
            // A monitor with nothing stored leaves the properties empty; the result is then an
            // empty map, for which setPicture falls back to workspace 0.
            if (!isNotFound(error)) throw;
        }

        // The anchors separate monitors whose names share a prefix. With base monitorHDMI-1, a key
        // under monitorHDMI-10 passes startsWith, but its remainder "0/workspace0/last-image" does
        // not match. Deeper paths fail too, as the name may not contain a slash.
        static const QRegularExpression workspaceProperty(QStringLiteral("^/workspace(\\d+)/([^/]+)$"));
        Workspaces workspaces;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            if (!it.key().startsWith(base)) continue;
            const QRegularExpressionMatch match = workspaceProperty.match(it.key().mid(base.size()));
            bool isNumber = false;
            // The conversion also fails for digits too large for an int, and such a key is skipped
            // instead of landing under workspace 0.
            const int number = match.captured(1).toInt(&isNumber);
            if (match.hasMatch() && isNumber) workspaces[number].insert(match.captured(2), it.value());
        }
        co_return workspaces;
    }

    // Reads a single property, so that setPicture compares what xfconfd holds after the writes. A
    // property that is not found gives an empty string; other errors reach the caller.
    static QCoro::Task<QString> readLastImage(DesktopScreen screen, int workspace)
    {
        QDBusMessage get = method(QStringLiteral("GetProperty"));
        get << kChannel << lastImagePath(screen, workspace);
        try {
            const QDBusMessage reply = co_await DesktopDBus::call(
                bus(), get, xfceText("The picture of %1 could not be read back").arg(describeScreen(screen)));
            co_return reply.arguments().isEmpty() ? QString()
                                                  : DesktopDBus::plainValue(reply.arguments().constFirst()).toString();
        } catch (const DesktopServiceError& error) {
            if (!isNotFound(error)) throw;
        }
        co_return QString();
    }
};

}  // namespace

// The class is local to this source file, so callers can create it only through this function and
// use it through DesktopBackend.
std::unique_ptr<DesktopBackend> makeXfceBackend() { return std::make_unique<XfceBackend>(); }

}  // namespace Platform
