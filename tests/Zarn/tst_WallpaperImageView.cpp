// The wallpaper thumbnail: what each kind of text shows (remote pictures from
// the local catalogue server through an image pipeline of the test's own,
// assets from this test's resources under the program's asset prefix), the
// placeholder that stays when a picture fails, and the click.
#include "Zarn/Common/PulseView.h"
#include "Zarn/Common/WallpaperImageView.h"

#include "ZarnKit/Images/ImagePipeline.h"

#include "CatalogueServer.h"
#include "ImageRoutes.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(std::optional<QString>)

using Zarn::WallpaperImageView;
using Layer = Zarn::WallpaperImageView::Layer;

namespace {

const QByteArray kSecret = QByteArrayLiteral("Vb3nK8qL1mZ6xC0wR5tY9uI2oP4aS7dF");
const QSize kFrame(150, 100);

// The colour at the frame's centre as the view draws it, without any window background.
QColor centreOf(QWidget& view)
{
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// What a person sees in the frame.
QString shown(WallpaperImageView& view)
{
    if (view.isShowingPlaceholder()) return view.placeholder()->isPulsing() ? QStringLiteral("pulsing placeholder") : QStringLiteral("still placeholder");
    const QColor centre = centreOf(view);
    if (centre.alpha() == 0) return QStringLiteral("nothing");
    if (view.layer() == Layer::placeholder) {
        // Grey at 0.3.
        return centre.alpha() == qRound(0.3 * 255) && centre.red() == 0x8E ? QStringLiteral("grey") : QStringLiteral("wrong grey");
    }
    if (centre == QColor(255, 140, 0)) return QStringLiteral("asset");
    return view.image().isNull() ? QStringLiteral("?") : QStringLiteral("picture");
}

}  // namespace

class tst_WallpaperImageView : public QObject {
    Q_OBJECT

    std::unique_ptr<ZarnTest::TestEnvironment> environment_;
    std::unique_ptr<ZarnTesting::CatalogueServer> server_;
    std::unique_ptr<ZarnKit::ImagePipeline> pipeline_;

    QString picture(qint64 id) const { return ZarnTesting::imageURL(server_->serverURL(), id, {600, 400}); }
    qsizetype imageRequests() const
    {
        qsizetype count = 0;
        for (const auto& recorded : server_->requests())
            if (recorded.request.path.startsWith(QStringLiteral("/images/"))) ++count;
        return count;
    }
    // A thumbnail in its frame, not shown yet (an address that is refused fails as it is shown).
    std::unique_ptr<WallpaperImageView> make(std::optional<QString> text, std::function<void()> onTap = {})
    {
        auto view = std::make_unique<WallpaperImageView>(std::move(text), std::nullopt, std::nullopt, false, std::move(onTap),
                                                         nullptr, pipeline_.get());
        view->resize(kFrame);
        return view;
    }
    std::unique_ptr<WallpaperImageView> show(std::optional<QString> text, std::function<void()> onTap = {})
    {
        auto view = make(std::move(text), std::move(onTap));
        view->show();
        return view;
    }

private slots:
    void init()
    {
        environment_ = std::make_unique<ZarnTest::TestEnvironment>();
        server_ = std::make_unique<ZarnTesting::CatalogueServer>(kSecret);
        QVERIFY(!server_->start().isEmpty());
        pipeline_ = std::make_unique<ZarnKit::ImagePipeline>();
    }

    void cleanup()
    {
        pipeline_.reset();
        server_.reset();
        environment_.reset();
    }

    void whatEachTextShows_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<int>("layer");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<bool>("loads");  // whether a load ends (and must be waited for)
        // SERVER is the row's catalogue server, CLOSED a loopback port where nothing listens.
        const QString server = QStringLiteral("SERVER");
        QTest::newRow("http picture") << std::optional(QStringLiteral("http://%1/images/9?size=600x400&sign=abc").arg(server))
                                      << int(Layer::remote) << "picture" << true;
        // Nothing serves TLS here: the load fails and the placeholder keeps pulsing.
        QTest::newRow("https, unreachable") << std::optional(QStringLiteral("https://CLOSED/images/9?size=600x400"))
                                            << int(Layer::remote) << "pulsing placeholder" << true;
        QTest::newRow("longer scheme") << std::optional(QStringLiteral("httpx://%1/images/9").arg(server))
                                       << int(Layer::remote) << "pulsing placeholder" << true;
        // The test is case-sensitive: an asset name, and no asset has that name.
        QTest::newRow("upper-case HTTP") << std::optional(QStringLiteral("HTTP://%1/images/9?size=600x400").arg(server))
                                         << int(Layer::asset) << "nothing" << false;
        QTest::newRow("file address") << std::optional(QStringLiteral("file:///etc/passwd")) << int(Layer::asset) << "nothing" << false;
        QTest::newRow("relative path") << std::optional(QStringLiteral("../../x")) << int(Layer::asset) << "nothing" << false;
        QTest::newRow("resource path") << std::optional(QStringLiteral(":/Zarn/Assets/Favorite.png")) << int(Layer::placeholder) << "grey" << false;
        QTest::newRow("asset with extension") << std::optional(QStringLiteral("Favorite.png")) << int(Layer::asset) << "nothing" << false;
        QTest::newRow("asset") << std::optional(QStringLiteral("Favorite")) << int(Layer::asset) << "asset" << false;
        QTest::newRow("unknown asset") << std::optional(QStringLiteral("Unfavourite")) << int(Layer::asset) << "nothing" << false;
        QTest::newRow("empty") << std::optional(QString()) << int(Layer::placeholder) << "grey" << false;
        QTest::newRow("garbage") << std::optional(QStringLiteral("::not a url::")) << int(Layer::placeholder) << "grey" << false;
        QTest::newRow("absent") << std::optional<QString>() << int(Layer::placeholder) << "grey" << false;
    }

    void whatEachTextShows()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(int, layer);
        QFETCH(QString, shows);
        QFETCH(bool, loads);
        if (text) {
            text->replace(QStringLiteral("SERVER"), server_->serverURL().authority());
            text->replace(QStringLiteral("CLOSED"), QUrl(ZarnTest::closedLoopbackOrigin()).authority());
        }
        auto view = make(text);
        QCOMPARE(int(view->layer()), layer);
        QSignalSpy finished(view.get(), &WallpaperImageView::loadFinished);
        if (loads) {
            QVERIFY(view->isShowingPlaceholder());
            QCOMPARE(view->placeholder()->contentOpacity(), Zarn::PulseView::kRestingOpacity);
        }
        view->show();
        if (loads) QVERIFY(finished.count() || finished.wait(30000));
        QCOMPARE(finished.count(), loads ? 1 : 0);
        QCOMPARE(shown(*view), shows);
        QCOMPARE(imageRequests(), shows == QLatin1String("picture") ? 1 : 0);
    }

    // A picture that fails leaves the pulsing placeholder, without retrying.
    void failedPicturesKeepThePlaceholder_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("404") << 404 << QByteArray();
        QTest::newRow("not a picture") << 200 << QByteArray("<html>Moved</html>");
    }

    void failedPicturesKeepThePlaceholder()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ZarnTesting::CatalogueFault fault;
        fault.status = status;
        if (!body.isNull()) fault.body = body;
        server_->setFault(QStringLiteral("*"), fault);
        auto view = make(picture(11));
        QSignalSpy finished(view.get(), &WallpaperImageView::loadFinished);
        view->show();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(shown(*view), QStringLiteral("pulsing placeholder"));
        view->resize(kFrame * 2);  // a larger frame does not try again
        QCoreApplication::processEvents();
        QCOMPARE(imageRequests(), 1);
    }

    // Two thumbnails of one picture make one request; the picture fills the
    // frame at the frame's pixel size.
    void twoViewsOneRequest()
    {
        auto first = make(picture(12));
        auto second = make(picture(12) + QStringLiteral("&sign=other"));
        QSignalSpy firstDone(first.get(), &WallpaperImageView::loadFinished);
        QSignalSpy secondDone(second.get(), &WallpaperImageView::loadFinished);
        first->show();
        second->show();
        QVERIFY(firstDone.count() || firstDone.wait(30000));
        QVERIFY(secondDone.count() || secondDone.wait(30000));
        QCOMPARE(shown(*first), QStringLiteral("picture"));
        QCOMPARE(shown(*second), QStringLiteral("picture"));
        QCOMPARE(imageRequests(), 1);
        const QSize pixels = (QSizeF(kFrame) * first->devicePixelRatioF()).toSize();
        QCOMPARE(first->image().size(), QSize(pixels.width(), pixels.width() * 400 / 600));
    }

    void click_data()
    {
        QTest::addColumn<bool>("tappable");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("tappable, centre") << true << QPoint(75, 50);
        QTest::newRow("tappable, corner") << true << QPoint(1, 1);
        QTest::newRow("picture only") << false << QPoint(75, 50);
    }

    // Anywhere in the frame counts, once per click; a picture without an
    // action is a picture only.
    void click()
    {
        QFETCH(bool, tappable);
        QFETCH(QPoint, at);
        int taps = 0;
        auto view = show(QStringLiteral("Favorite"), tappable ? std::function<void()>([&taps] { ++taps; }) : std::function<void()>());
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, at);
        QCOMPARE(taps, tappable ? 1 : 0);
        QCOMPARE(view->toolTip(), tappable ? QStringLiteral("Select to view details") : QString());
        QCOMPARE(view->accessibleName(), tappable ? QStringLiteral("Wallpaper") : QString());
        if (tappable) {
            view->setFocus();
            QTest::keyClick(view.get(), Qt::Key_Space);
            QCOMPARE(taps, 2);
        }
    }
};

ZARN_TEST_MAIN(tst_WallpaperImageView)
#include "tst_WallpaperImageView.moc"
