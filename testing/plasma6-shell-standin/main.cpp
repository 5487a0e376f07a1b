// zarn-plasma6-shell-standin [screens]: serves Plasma 6's wallpaper methods on the
// session bus for local runs with XDG_CURRENT_DESKTOP=KDE, each screen
// starting on the image plugin with no picture; scripts are refused, as a
// shell whose administrator forbids them does.
#include "Plasma6ShellStandIn.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool valid = true;
    const int count = arguments.size() > 1 ? arguments.at(1).toInt(&valid) : 2;
    if (!valid || count < 1) {
        QTextStream(stderr) << "usage: zarn-plasma6-shell-standin [screens]\n";
        return 2;
    }
    ZarnTesting::Plasma6ShellStandIn shell{QList<ZarnTesting::Plasma6ShellStandIn::Screen>(count)};
    if (!shell.start(QDBusConnection::sessionBus())) {
        QTextStream(stderr) << "org.kde.plasmashell could not be taken on the session bus\n";
        return 1;
    }
    QTextStream(stdout) << "serving org.kde.plasmashell with " << count << " screen(s)\n" << Qt::flush;
    return application.exec();
}
