// The small shared pieces of the screens: the error placeholder, the
// first-appearance action, the links the screens hand out, the loading
// placeholders, the round navigation button, strokes, the colour-scheme
// override and the newer-system shims.
#include "Zarn/Common/AnyStroke.h"
#include "Zarn/Common/Backport.h"
#include "Zarn/Common/ErrorView.h"
#include "Zarn/Common/FeedbackMail.h"
#include "Zarn/Common/FirstAppearModifier.h"
#include "Zarn/Common/ForceColorScheme.h"
#include "Zarn/Common/NavigationButton.h"
#include "Zarn/Common/PulseShimmerModifier.h"
#include "Zarn/Common/PulseView.h"
#include "Zarn/Navigation/SafariView.h"

#include "ZarnUI/Style/SystemColor.h"

#include "tests/support/GuardedTestMain.h"
#include "tests/support/RecordingLinkOpener.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// The macro has to stand at global scope, hence the full name. It lets BackportGlass travel inside
// a QVariant, which is how the addColumn and QFETCH calls of the glass test pass their values.
Q_DECLARE_METATYPE(Zarn::BackportGlass)

using namespace Zarn;

namespace {

// Paints the widget into an image of its own size, so a pixel's coordinates are the widget's. The
// results can be compared with ==, which compares the pixels.
QImage rendered(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Without this fill, two renderings could differ in
    // places that nothing painted.
    image.fill(Qt::transparent);
    // DrawChildren alone drops the default DrawWindowBackground flag, so places the widget does
    // not paint itself stay transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

class tst_SharedViews : public QObject {
    Q_OBJECT

private slots:
    // Every press runs the retry action once; the view stays as it is.
    void errorViewRetries()
    {
        int retries = 0;
        // The action holds the counter by reference, so the counter is declared first and outlives
        // the view.
        ErrorView view(ErrorViewState::defaultAPIError, [&retries] { ++retries; });
        view.resize(360, 320);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.titleLabel()->text(), QStringLiteral("Something went wrong"));
        QCOMPARE(view.messageLabel()->text(), QStringLiteral("Could not load data. Please check your internet connection and try again."));
        QCOMPARE(view.retryButton()->text(), QStringLiteral("Try again"));
        // Plain text makes the label show any markup in a title literally instead of interpreting
        // it.
        QCOMPARE(view.titleLabel()->textFormat(), Qt::PlainText);
        // With no position given, mouseClick aims at the centre of the button, so the view must
        // have been laid out on screen first.
        QTest::mouseClick(view.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
        QTest::mouseClick(view.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 2);
        QVERIFY(view.retryButton()->isEnabled());
        QVERIFY(view.isVisible());
        // A long explanation wraps inside the side padding rather than widening the view.
        view.resize(200, 400);
        QVERIFY(view.messageLabel()->wordWrap());
        QVERIFY(view.messageLabel()->geometry().left() >= 16);
        // QRect::right() is left + width - 1. In a view 200 wide the label has to lie between x =
        // 16 and x = 184.
        QVERIFY(view.messageLabel()->geometry().right() <= view.width() - 16);
    }

    // Hidden and shown again, or shown again from inside the action: once.
    void firstAppearRunsOnce()
    {
        QWidget view;
        int runs = 0;
        // The action hides and shows its own view, so a second show event arrives while the first
        // run is still going. The run must be marked as done before the action is called, or it
        // would start again from inside itself.
        onFirstAppear(&view, [&] {
            ++runs;
            view.hide();
            view.show();  // appearing again from inside the action
        });
        // Registering on a hidden widget only arms the action.
        QCOMPARE(runs, 0);
        view.show();
        // show() delivers the show event before it returns, so the count can be read without
        // running the event loop.
        QCOMPARE(runs, 1);
        view.hide();
        view.show();
        QCOMPARE(runs, 1);

        // A view that is already showing has appeared.
        QWidget shown;
        shown.show();
        int shownRuns = 0;
        // No further show event is due for this widget, so the action has to run during
        // registration itself.
        onFirstAppear(&shown, [&] { ++shownRuns; });
        QCOMPARE(shownRuns, 1);
        // A new view starts over.
        QWidget another;
        // This action raises the same counter as the first view's, which stood at 1, so its single
        // run makes 2.
        onFirstAppear(&another, [&] { ++runs; });
        another.show();
        QCOMPARE(runs, 2);
    }

    // What the screens hand to the link opener, and what reaches the desktop.
    void linksTheScreensOpen_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("text");
        // An empty value means that nothing may reach the opener. "caller" picks which of the two
        // branches of the test runs.
        QTest::addColumn<QString>("opened");
        QTest::newRow("browser, https") << "browser" << "https://zarn.example/release-notes" << "https://zarn.example/release-notes";
        QTest::newRow("browser, http") << "browser" << "http://127.0.0.1:8080/faq" << "http://127.0.0.1:8080/faq";
        // This row and the four after it expect nothing to be opened: the browser hand-off lets
        // through http and https, and drops another scheme or a relative address that has none.
        QTest::newRow("browser, file") << "browser" << "file:///etc/passwd" << "";
        QTest::newRow("browser, javascript") << "browser" << "javascript:alert(1)" << "";
        QTest::newRow("browser, own scheme") << "browser" << "zarn://wallpaper/1" << "";
        QTest::newRow("browser, mailto") << "browser" << "mailto:someone@zarn.example" << "";
        QTest::newRow("browser, relative") << "browser" << "../x" << "";
        QTest::newRow("feedback") << "feedback" << "help@zarn.example" << "mailto:help@zarn.example";
        QTest::newRow("feedback, empty address") << "feedback" << "" << "";
        // In a mailto link a "?" starts header fields such as subject and body. The setting is
        // refused as a whole, not cut back to the part before the "?".
        QTest::newRow("feedback, header fields") << "feedback" << "help@zarn.example?subject=x&body=y" << "";
        QTest::newRow("feedback, two parts") << "feedback" << "help@zarn.example#x" << "";
        QTest::newRow("feedback, not an address") << "feedback" << "help desk" << "";
    }

    void linksTheScreensOpen()
    {
        QFETCH(QString, caller);
        QFETCH(QString, text);
        QFETCH(QString, opened);
        // The opener is shared with the code under test, so the test can still read what was
        // handed over after the call.
        auto opener = std::make_shared<ZarnTest::RecordingLinkOpener>();
        // An empty text must become an empty list. QUrl(opened) alone would give a list holding
        // one empty URL, which is not the same as no call at all.
        const QList<QUrl> expected = opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)};
        if (caller == QLatin1String("feedback")) {
            // The address is a setting of the build; the environment stands in for it.
            if (text.isEmpty()) {
                // The empty address is checked on feedbackMailURL directly, so this row neither
                // touches the environment nor uses the opener.
                QCOMPARE(feedbackMailURL(text), std::nullopt);
                return;
            }
            qputenv("ZARN_FEEDBACK_EMAIL", text.toUtf8());
            openFeedbackMail(opener);
            // The variable is removed before the checks, because a failing QCOMPARE returns from
            // the function at once and would leave the setting behind for later tests.
            qunsetenv("ZARN_FEEDBACK_EMAIL");
            QCOMPARE(opener->handedOver, expected);
            if (!expected.isEmpty()) QVERIFY(!opener->handedOver.at(0).hasQuery());
            return;
        }
        // The browser hand-off: once per appearance.
        SafariView view(QUrl(text), opener);
        // Building the view hands nothing over; the show event does.
        QVERIFY(opener->handedOver.isEmpty());
        view.show();
        QCOMPARE(opener->handedOver, expected);
        view.hide();
        view.show();
        // The second appearance hands the link over again, so an accepted URL is listed twice. For
        // a refused one, empty plus empty is still empty.
        QCOMPARE(opener->handedOver, expected + expected);
    }

    // The thumbnail placeholder rests at 0.8 until it appears, then breathes
    // down towards 0.4; the shimmer starts at 0.3 and swings up.
    void loadingPlaceholders()
    {
        PulseView pulse(new GreyRectangle);
        // The spy is in place before the first show, so the single change to pulsing is counted.
        QSignalSpy pulsing(&pulse, &PulseView::isPulsingChanged);
        QCOMPARE(pulse.contentOpacity(), PulseView::kRestingOpacity);
        QVERIFY(!pulse.isPulsing());
        pulse.resize(40, 40);
        pulse.show();
        QVERIFY(pulse.isPulsing());
        QCOMPARE(pulsing.count(), 1);
        // The opacity only moves as animation frames run, so this polls with the event loop
        // turning. A plain check here could still see the resting value.
        QTRY_VERIFY(pulse.contentOpacity() < PulseView::kRestingOpacity);
        QVERIFY(pulse.contentOpacity() >= PulseView::kPulsedOpacity);
        pulse.hide();
        QVERIFY(!pulse.isAnimating());  // no frames while hidden
        pulse.show();
        QVERIFY(pulse.isAnimating());
        // Hiding pauses the animation but does not end the pulsing state, so showing the view
        // again resumes the frames without a second isPulsingChanged.
        QCOMPARE(pulsing.count(), 1);

        QWidget skeleton;
        // The shimmer is attached to a plain widget and follows that widget's show and hide
        // events, which is why the skeleton is shown and hidden below and not the modifier.
        PulseShimmerModifier* shimmer = PulseShimmerModifier::apply(&skeleton);
        QCOMPARE(shimmer->opacity(), PulseShimmerModifier::kLowOpacity);
        QVERIFY(!shimmer->isAnimating());
        skeleton.show();
        QVERIFY(shimmer->isAnimating());
        QTRY_VERIFY(shimmer->opacity() > PulseShimmerModifier::kLowOpacity);
        QVERIFY(shimmer->opacity() <= PulseShimmerModifier::kHighOpacity);
        skeleton.hide();
        QVERIFY(!shimmer->isAnimating());
        skeleton.show();
        QVERIFY(shimmer->isAnimating());
    }

    // Each press once; the background passed in changes nothing drawn.
    void navigationButton()
    {
        int presses = 0;
        NavigationButton red(QStringLiteral("xmark"), QBrush(Qt::red), [&presses] { ++presses; });
        // The blue button gets an empty action and is never shown or clicked. It serves only as
        // the picture to compare with.
        NavigationButton blue(QStringLiteral("xmark"), QBrush(Qt::blue), {});
        QCOMPARE(red.size(), QSize(34, 34));
        red.show();
        QVERIFY(QTest::qWaitForWindowExposed(&red));
        QTest::mouseClick(&red, Qt::LeftButton);
        QCOMPARE(presses, 1);
        // The button is a 34 by 34 square around a circle of radius 17 centred at (17, 17). The
        // point (1, 1) is about 22.6 away from the centre, so it lies inside the widget but must
        // not count as a press.
        QTest::mouseClick(&red, Qt::LeftButton, {}, QPoint(1, 1));  // outside the circle
        QCOMPARE(presses, 1);
        // The red button has been shown and clicked and may still carry hover and focus, unlike
        // the blue one. Both are cleared so that the two pictures can differ only by the
        // background brush.
        red.setAttribute(Qt::WA_UnderMouse, false);
        red.clearFocus();
        QCOMPARE(rendered(red), rendered(blue));
        // The symbol is white, in the middle.
        const QColor middle = rendered(red).pixelColor(17, 17);
        // The limit of 250 instead of 255 leaves room for slight blending at the edges of the
        // symbol. On failure the colour found is printed.
        QVERIFY2(middle.red() > 250 && middle.green() > 250 && middle.blue() > 250, qPrintable(middle.name()));
    }

    void strokes()
    {
        AnyStroke dashed{QBrush(Qt::green), StrokeStyle{.lineWidth = 2, .lineCap = Qt::RoundCap, .dash = {4, 2}}};
        const QPen pen = dashed.pen(QBrush(Qt::black));
        // The brush given to pen() is only a fallback: the stroke's own green wins over the black
        // passed in.
        QCOMPARE(pen.color(), QColor(Qt::green));
        QCOMPARE(pen.widthF(), 2.0);
        QCOMPARE(pen.capStyle(), Qt::RoundCap);
        // The style gives dash lengths as distances, while QPen counts them in pen widths. With a
        // width of 2, 4 and 2 become 2 and 1.
        QCOMPARE(pen.dashPattern(), (QList<qreal>{2, 1}));  // in line widths
        // With no brush of its own the stroke takes the one passed to pen(), and an empty dash
        // list gives a solid line.
        const AnyStroke plain{std::nullopt, {}};
        QCOMPARE(plain.pen(QBrush(Qt::black)).color(), QColor(Qt::black));
        QCOMPARE(plain.pen(QBrush(Qt::black)).style(), Qt::SolidLine);
    }

    // Dark reaches the content and its window; an absent scheme changes nothing.
    void forcedColourScheme()
    {
        QWidget window;
        auto* content = new QWidget(&window);
        // This copy is taken before the first call, so the comparison below shows that an absent
        // scheme leaves the palette alone.
        const QPalette inherited = content->palette();
        forceColorScheme(content, std::nullopt);
        QCOMPARE(content->palette(), inherited);
        forceColorScheme(content, ColorScheme::dark);
        QVERIFY(ZarnUI::isDark(content->palette()));
        QVERIFY(ZarnUI::isDark(window.palette()));
        // The label is created after the scheme was forced and is not touched by the call. It
        // turns dark by inheriting its parent's palette.
        auto* label = new QLabel(QStringLiteral("inside"), content);
        QVERIFY(ZarnUI::isDark(label->palette()));
        forceColorScheme(content, ColorScheme::light);
        QVERIFY(!ZarnUI::isDark(content->palette()));
    }

    // No newer effect exists here: the content comes back unchanged except
    // for the four fallbacks, and no image-generation sheet ever completes.
    void shimsTakeTheirFallbacks()
    {
        QWidget content;
        auto* button = new QPushButton(QStringLiteral("Go"), &content);
        const QPalette palette = content.palette();
        const Backport backport(&content);
        const QPainterPath shape;
        bool completed = false;
        // Each call must return the very widget the Backport was built with, so the pointers are
        // compared and not the looks. glassEffect gets no fallback brush here and must therefore
        // leave the palette as it was.
        const QList<QWidget*> unchanged = {
            backport.contentTransition(BackDeployedContentTransition::numericText),
            backport.presentationSizingForm(),
            backport.matchedTransitionSource(QVariant(1), QStringLiteral("ns")),
            backport.imagePlaygroundSheet(true, [&completed](QUrl) { completed = true; }),
            backport.glassEffect(BackportGlass::regular(), shape),
            backport.glassEffectTransition(BackportGlassEffectTransition::materialize),
            backport.glassEffectID(std::nullopt, QStringLiteral("ns")),
            backport.glassEffectContainer(8.0),
            backport.backgroundExtensionEffect(),
            backport.scrollEdgeEffectStyle(std::nullopt, Qt::TopEdge),
            backport.scrollEdgeEffectHidden(true, Qt::BottomEdge),
            backport.symbolColorRenderingMode(BackportSymbolColorRenderingMode::gradient),
            backport.symbolVariableValueMode(std::nullopt),
        };
        for (QWidget* result : unchanged) QCOMPARE(result, &content);
        QCOMPARE(content.palette(), palette);
        QVERIFY(!content.autoFillBackground());
        QVERIFY(button->styleSheet().isEmpty());
        QVERIFY(!completed);
        QVERIFY(!Backport::isImageGenerationAvailable());
        QVERIFY(!Backport::isAvailable({15, 0, 0}));

        QCOMPARE(backport.presentationBackground(QBrush(Qt::darkGreen)), &content);
        QCOMPARE(content.palette().brush(QPalette::Window).color(), QColor(Qt::darkGreen));
        // Qt fills a child widget with its Window brush only when autoFillBackground is set, so
        // the fallback has to change both the palette and this flag.
        QVERIFY(content.autoFillBackground());
        // Given a brush, glassEffect does have a fallback: it replaces the Window colour that the
        // line above had set to dark green.
        backport.glassEffect(BackportGlass::clear(), shape, QBrush(Qt::darkBlue));
        QCOMPARE(content.palette().brush(QPalette::Window).color(), QColor(Qt::darkBlue));

        int styled = 0;
        // The styling function is called once for each button found inside the content. There is
        // one, so the count is 1.
        backport.glassButtonStyle([&styled](QAbstractButton& b) {
            ++styled;
            b.setObjectName(QStringLiteral("fallback"));
        });
        QCOMPARE(styled, 1);
        QCOMPARE(button->objectName(), QStringLiteral("fallback"));
        backport.glassProminentButtonStyle();
        // The prominent style falls back to a style sheet on the button, which was still empty in
        // the check further up.
        QVERIFY(button->styleSheet().contains(QStringLiteral("background")));
    }

    void glassValuesCompareByCaseAndPayload_data()
    {
        QTest::addColumn<BackportGlass>("a");
        QTest::addColumn<BackportGlass>("b");
        QTest::addColumn<bool>("equal");
        // Two absent tints are equal to each other, though an absent tint differs from a real one,
        // as a later row checks.
        QTest::newRow("two absent tints") << BackportGlass::tinted(std::nullopt) << BackportGlass::tinted(std::nullopt) << true;
        QTest::newRow("same tint") << BackportGlass::tinted(QColor(Qt::red)) << BackportGlass::tinted(QColor(Qt::red)) << true;
        QTest::newRow("other tint") << BackportGlass::tinted(QColor(Qt::red)) << BackportGlass::tinted(QColor(Qt::blue)) << false;
        QTest::newRow("tint and none") << BackportGlass::tinted(QColor(Qt::red)) << BackportGlass::tinted(std::nullopt) << false;
        QTest::newRow("interactive") << BackportGlass::interactive(true) << BackportGlass::interactive(false) << false;
        QTest::newRow("both") << BackportGlass::tintedAndInteractive(QColor(Qt::red), true)
                              << BackportGlass::tintedAndInteractive(QColor(Qt::red), true) << true;
        QTest::newRow("other case, no payload") << BackportGlass::regular() << BackportGlass::clear() << false;
        // Neither value carries a colour, yet they are different cases. Comparing payloads alone
        // would wrongly call them equal.
        QTest::newRow("no tint is not regular") << BackportGlass::tinted(std::nullopt) << BackportGlass::regular() << false;
        QTest::newRow("identity") << BackportGlass::identity() << BackportGlass::identity() << true;
    }

    void glassValuesCompareByCaseAndPayload()
    {
        QFETCH(BackportGlass, a);
        QFETCH(BackportGlass, b);
        QFETCH(bool, equal);
        // The result of == is compared with the flag, so one test body covers the rows that must
        // be unequal as well.
        QCOMPARE(a == b, equal);
    }
};

ZARN_TEST_MAIN(tst_SharedViews)
#include "tst_SharedViews.moc"
