// Windows that Qt opens over the dark settings window as they show (a combo
// box's list, with and without a scroll bar, and a text field's context
// menu), read off the test session's X server: each is drawn in the window's
// dark palette, not the application's light one. With ZARN_SCREENSHOTS_DIR
// set, the pictures are saved there.
#include "SettingsSidebarReplica.h"

#include "Zarn/Common/DialogLook.h"
#include "Zarn/Settings/SettingsWindow.h"

#include "tests/support/GuardedTestMain.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The mean lightness (0-255) of `area` of `image`.
int lightness(const QImage& image, const QRect& area)
{
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++count) sum += QColor(image.pixel(x, y)).lightness();
    return count ? int(sum / count) : -1;
}

constexpr int kDark = 100;

// What the screen shows of `widget`.
QImage pictureOf(QWidget* widget, const QString& name)
{
    return ZarnTest::settledPicture(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()), name + QStringLiteral(".png"));
}

QWidget* shownMenu()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(widget) && widget->isVisible()) return widget;
    return nullptr;
}

}  // namespace

class OpenerLooksTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Zarn::SettingsWindow> window_;
    QComboBox* combo_ = nullptr;
    QLineEdit* field_ = nullptr;

private slots:
    void initTestCase() { Zarn::followOpenerLooks(); }

    void init()
    {
        window_ = std::make_unique<Zarn::SettingsWindow>();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        combo_ = new QComboBox(content);
        field_ = new QLineEdit(QStringLiteral("a@example.com"), content);
        layout->addWidget(combo_);
        layout->addWidget(field_);
        layout->addStretch(1);
        window_->setContent(content);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() { window_.reset(); }

    void aComboBoxListIsDark_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("menu-like list") << QString();      // the program's style: no scroll bar, arrows
        QTest::newRow("list with a scroll bar") << "Windows";  // a style whose list scrolls
    }
    void aComboBoxListIsDark()
    {
        QFETCH(QString, style);
        std::unique_ptr<QStyle> own(style.isEmpty() ? nullptr : QStyleFactory::create(style));
        // The style before the items: the list takes its scroll bar policy
        // from the combo box's style when it is made, which Qt 6.8 does with
        // the first item and Qt 6.4 as the list first shows.
        if (own) combo_->setStyle(own.get());
        for (int item = 0; item < 60; ++item) combo_->addItem(QStringLiteral("Language %1").arg(item));
        combo_->setMaxVisibleItems(10);
        combo_->showPopup();
        QAbstractItemView* list = combo_->view();
        QTRY_VERIFY(list->window()->isVisible());
        const QImage picture = pictureOf(list, QStringLiteral("combo-list-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        // A row below the selected first one.
        const QRect row = list->visualRect(list->model()->index(3, 0)).intersected(list->viewport()->geometry());
        QVERIFY(!row.isEmpty());
        QVERIFY2(lightness(picture, row) < kDark, qPrintable(QString::number(lightness(picture, row))));
        if (own) {
            QScrollBar* bar = list->verticalScrollBar();
            QVERIFY(bar->isVisible());
            const QImage barPicture = pictureOf(bar, QStringLiteral("combo-list-scroll-bar"));
            QVERIFY2(lightness(barPicture, barPicture.rect()) < kDark,
                     qPrintable(QString::number(lightness(barPicture, barPicture.rect()))));
        }
        combo_->hidePopup();
        combo_->setStyle(nullptr);
    }

    void aContextMenuIsDark()
    {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field_->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(field_, &event);
        QWidget* menu = nullptr;
        QTRY_VERIFY((menu = shownMenu()));
        const QImage picture = pictureOf(menu, QStringLiteral("context-menu"));
        QVERIFY2(lightness(picture, picture.rect()) < kDark, qPrintable(QString::number(lightness(picture, picture.rect()))));
        menu->close();
    }
};

ZARN_TEST_MAIN(OpenerLooksTest)
#include "tst_OpenerLooks.moc"
