#pragma once

#include "Zarn/Menu/MacMenuBarModel.h"
#include "Zarn/Navigation/NavigationState.h"
#include "Zarn/Settings/SettingsSidebar.h"
#include "Zarn/Settings/SettingsViewModel.h"
#include "Zarn/Settings/SettingsWindow.h"
#include "Zarn/Shell/MacSettingsRouter.h"

#include "tests/support/SessionWindows.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

namespace ZarnTest {

// What the screen shows in `area`.
inline QImage screenPicture(const QRect& area)
{
    QScreen* screen = QGuiApplication::screenAt(area.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, area.x() - screen->geometry().x(), area.y() - screen->geometry().y(), area.width(),
                              area.height())
        .toImage();
}

// Lets the screen settle and takes its picture of `area`, saved as `fileName`
// in the folder ZARN_SCREENSHOTS_DIR names, when it names one.
inline QImage settledPicture(const QRect& area, const QString& fileName)
{
    QTest::qWait(800);
    const QImage image = screenPicture(area);
    const QString folder = qEnvironmentVariable("ZARN_SCREENSHOTS_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(QDir(folder).filePath(fileName));
    }
    return image;
}

// A second launch of `program` that hands `url` to the running one; its exit
// code, -1 when it did not end within `timeoutMs`.
inline int handOverTo(const QString& program, const QProcessEnvironment& environment, const QString& url, int timeoutMs)
{
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {url});
    if (!second.waitForFinished(timeoutMs)) return -1;
    return second.exitCode();
}

// A left click at a point of the screen.
inline void clickAt(QPoint point)
{
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// Keys typed as a user types them, to the window under the pointer.
inline void type(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
}

// The sidebar as the program lays it out, in a window of the same size.
class SidebarReplica {
public:
    explicit SidebarReplica(Zarn::MacSettingsRouter& router)
        : model_(Zarn::SettingsViewModel::Dependencies{
              .navigationState = &navigation_,
              .router = &router,
              .stateSources = {.isAuthenticated = [] { return false; },
                               .measureDiskCache = []() -> QCoro::Task<qint64> { co_return 0; },
                               .clearDiskCache = []() -> QCoro::Task<> { co_return; }},
          })
    {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* splitter = new QSplitter(content);
        layout->addWidget(splitter);
        sidebar_ = new Zarn::SettingsSidebar(model_, Zarn::MacMenuBarModel::shared(),
                                             Zarn::SettingsSidebar::Environment{
                                                 .actions = {},
                                                 .maskedDisplayName = [] { return QString(); },
                                                 .reduceMotion = [] { return true; },
                                             },
                                             splitter);
        splitter->addWidget(sidebar_);
        detail_ = new QWidget;
        splitter->addWidget(detail_);
        splitter->setChildrenCollapsible(false);
        splitter->setSizes({Zarn::SettingsSidebar::kIdealWidth, 500});
        window_.setContent(content);
        window_.open();
    }

    // Where `name` (a row or the launch switch) lies in the window.
    QPoint centreOf(const QString& name)
    {
        auto* target = sidebar_->findChild<QWidget*>(name);
        if (!target) return {};
        return target->mapTo(&window_, target->rect().center());
    }
    Zarn::SettingsWindow& window() { return window_; }
    // Where the pane column lies in the window.
    QRect detailColumn() const { return QRect(detail_->mapTo(&window_, QPoint(0, 0)), detail_->size()); }

private:
    Zarn::NavigationState navigation_;
    Zarn::SettingsViewModel model_;
    Zarn::SettingsWindow window_;
    Zarn::SettingsSidebar* sidebar_;
    QWidget* detail_;
};

}  // namespace ZarnTest
