#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace ZarnTesting {

// A stand-in for a Plasma 6 shell on a session bus whose administrator forbids
// scripts: the name org.kde.plasmashell with the object /PlasmaShell, the
// wallpaper methods of org.kde.PlasmaShell that came with Plasma 6, and
// `evaluateScript` refused in plasmashell's words (the script recorded). The
// real shells (tst_PlasmaShellBackend) show everything else; this one is for
// what they cannot show here: two screens on Xvfb's one output, a shell that
// accepts a picture and goes on showing the old one, a new shell taking over
// the name on the same bus.
// Where a client can tell, it behaves as plasmashell does: parameters merge
// into the screen's stored settings of that plugin, values are kept as
// configuration text, and an unknown screen is answered with silence (an
// empty map for `wallpaper`). Every call is recorded.
class Plasma6ShellStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")

public:
    struct SetWallpaperCall {
        QString plugin;
        QVariantMap parameters;
        uint screen = 0;
    };

    // A screen's wallpaper: the plugin in use and the settings of every plugin used.
    struct Screen {
        QString plugin = QStringLiteral("org.kde.image");
        QMap<QString, QVariantMap> settings;
    };

    explicit Plasma6ShellStandIn(QList<Screen> screens, QObject* parent = nullptr);
    ~Plasma6ShellStandIn() override;

    // Takes the name and exports the object on `connection`; false when the
    // name is taken or the bus cannot be reached.
    bool start(QDBusConnection connection);
    void stop();

    // Records calls but changes nothing: a shell that accepts a picture and
    // goes on showing the old one.
    void setAcceptsWithoutChange(bool accepts) { acceptsWithoutChange_ = accepts; }

    const QList<Screen>& screens() const { return screens_; }
    const QList<SetWallpaperCall>& setWallpaperCalls() const { return setWallpaperCalls_; }
    const QStringList& evaluatedScripts() const { return evaluatedScripts_; }

public slots:
    void setWallpaper(const QString& wallpaperPlugin, const QVariantMap& parameters, uint screenNum);
    QVariantMap wallpaper(uint screenNum);
    QString evaluateScript(const QString& script);

signals:
    void wallpaperChanged(uint screenNum);

private:
    QList<Screen> screens_;
    QList<SetWallpaperCall> setWallpaperCalls_;
    QStringList evaluatedScripts_;
    bool acceptsWithoutChange_ = false;
    std::optional<QDBusConnection> connection_;
};

}  // namespace ZarnTesting
