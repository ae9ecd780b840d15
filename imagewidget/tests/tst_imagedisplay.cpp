// TarnImageDisplay under a real X server (run under Xvfb): geometry and
// transforms, overlays, the selection state machine and mouse handling, the
// throttled signals, and painting checked on the pixels of the screen. Every
// test runs twice: with the display drawing through OpenGL and in software.

#include "TarnImageDisplay.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QOpenGLWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <vector>

namespace {

// Opens the protected parts of the display to the tests.
class Probe : public TarnImageDisplay
{
public:
    using TarnImageDisplay::applyFitMode;
    using TarnImageDisplay::applyZoom;
    using TarnImageDisplay::convPtImage2Widget;
    using TarnImageDisplay::convPtWidget2Image;
    using TarnImageDisplay::fitMode;
    using TarnImageDisplay::imageOverlays;
    using TarnImageDisplay::imageRect;
    using TarnImageDisplay::pan;
    using TarnImageDisplay::repaintDue;
    using TarnImageDisplay::selDelayTimer;
    using TarnImageDisplay::selIdle;
    using TarnImageDisplay::selLineEnd;
    using TarnImageDisplay::selLineStart;
    using TarnImageDisplay::selLineVisible;
    using TarnImageDisplay::selRect;
    using TarnImageDisplay::selRectVisible;
    using TarnImageDisplay::emitTimer;
    using TarnImageDisplay::updateImagePosition;
    using TarnImageDisplay::updateTimer;
    using TarnImageDisplay::widgetOverlays;
    using TarnImageDisplay::zoom;

    // Counts paint events that completed; it is incremented only after the display's own painting
    // returns, so a rise means a whole frame was drawn, and tests compare it against a value read
    // earlier to wait for the next frame.
    int paints = 0;
    // The region of every paint, in order.
    QVector<QRegion> paintRegions;

protected:
    // Runs the display's painting first and records afterwards, so the count and region describe a
    // paint that has already been carried out.
    void paintEvent(QPaintEvent* e) override
    {
        TarnImageDisplay::paintEvent(e);
        ++paints;
        paintRegions.append(e->region());
    }
};

// Holds the control's pixmap lock while reading the size, so the read does not overlap work
// guarded by that lock; true only once a pixmap of exactly `size` exists.
bool pixmapIs(TarnImageControl& c, QSize size)
{
    c.lockPixmap();
    const bool ok = c.pixmap()->size() == size;
    c.unlockPixmap();
    return ok;
}

// Stores a grey frame of one value and waits until its pixmap exists.
bool showGrey(Probe& d, int w, int h, unsigned char value)
{
    // Converts to size_t before multiplying, so w * h is computed in size_t; every byte is the
    // same grey value.
    std::vector<unsigned char> px(static_cast<size_t>(w) * h, value);
    // One channel, and the final false leaves alpha detection off, as backgroundUnderAlphaOnly
    // shows for that flag.
    d.image().setImgBuf(px.data(), w, h, 1, false);
    // The pixmap is not there right after the store, so this polls its size for up to 20 s; false
    // means it never reached w x h and the caller's QVERIFY fails.
    return QTest::qWaitFor([&] { return pixmapIs(d.image(), QSize(w, h)); }, 20000);
}

void openWindow(Probe& d, int w, int h)
{
    // The display must have taken up the render path that init() set for this row, or the test
    // would exercise the wrong way of drawing.
    QCOMPARE(d.drawingPath(), TarnImageDisplay::renderPath());
    d.move(50, 50);
    d.resize(w, h);
    // The window is placed at (50, 50) and sized before it is shown, so the exposed window already
    // has the asked size, which the last check confirms.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.size(), QSize(w, h));
}

QImage grabDisplay(Probe& d)
{
    // Grabs the screen area under the widget through window id 0 (the whole screen), so the result
    // is what really reached the screen, including a separate OpenGL window, not what the widget
    // would render into a pixmap.
    const QPoint g = d.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, g.x(), g.y(), d.width(), d.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Repaints and waits until a new frame of the widget reached the screen.
QImage repaintAndGrab(Probe& d)
{
    // The count is read before update() so only a paint requested from here on ends the wait.
    const int before = d.paints;
    d.update();
    // A paint that never comes only warns; the grab still happens and the pixel checks of the
    // caller report the failure.
    if (!QTest::qWaitFor([&] { return d.paints > before; }, 10000))
        qWarning("no paint within 10 s");
    // A paint finishing does not mean its frame is on screen yet; 150 ms give the frame time to
    // arrive before the grab.
    QTest::qWait(150);
    return grabDisplay(d);
}

void sendMove(Probe& d, QPoint p, Qt::MouseButtons buttons = Qt::NoButton)
{
    // `button` is NoButton as for any move; `buttons` carries what is held, so a move with
    // LeftButton reads as a drag. sendEvent delivers at once, so state can be checked on the next
    // line.
    QMouseEvent e(QEvent::MouseMove, p, d.mapToGlobal(p), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&d, &e);
}

void sendButton(Probe& d, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    // A release reports no button still held; a press or double click holds the button it reports.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, p, d.mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(&d, &e);
}

// A left click (press and release at `release`), then the click delay.
void click(Probe& d, QPoint press, QPoint release)
{
    // The move between press and release is sent only when the points differ, so a plain click
    // never looks like a drag.
    sendButton(d, QEvent::MouseButtonPress, press);
    if (press != release)
        sendMove(d, release, Qt::LeftButton);
    sendButton(d, QEvent::MouseButtonRelease, release);
    // The short wait lets the release start the click delay timer; then the loop waits until that
    // timer has run out, so a single click has been acted on when click returns.
    QTest::qWait(20);
    QTRY_VERIFY_WITH_TIMEOUT(!d.selDelayTimer.isActive(), 5000);
}

void click(Probe& d, QPoint p)
{
    click(d, p, p);
}

void sendWheel(Probe& d, QPoint p, int delta)
{
    // The wheel turns by `delta` vertically with no pixel delta, no scroll phase and not inverted;
    // 120 is one notch up, as the wheel tests use.
    QWheelEvent e(QPointF(p), QPointF(d.mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&d, &e);
}

// The window the window system delivers the picture's input to: the
// display's own OpenGL window (the only one a test has open), or, in
// software, the top-level window the display widget is painted in.
QWindow* pictureWindow(Probe& d)
{
    // In the OpenGL path the first exposed QOpenGLWindow is returned; nullptr when none is
    // exposed, which the caller checks.
    if (d.drawingPath() == TarnImageDisplay::RENDER_SOFTWARE)
        return d.window()->windowHandle();
    for (QWindow* w : QGuiApplication::allWindows())
        if (qobject_cast<QOpenGLWindow*>(w) && w->isExposed())
            return w;
    return nullptr;
}

// Loose colour classes, so antialiased or blended edge pixels still count: yellow is the cursor
// outline, red and green the overlays, magenta the background pattern.
bool isYellow(QRgb c) { return qRed(c) > 120 && qGreen(c) > 120 && qBlue(c) < 60; }
bool isRed(QRgb c) { return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80; }
bool isGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80; }
bool isMagenta(QRgb c) { return qRed(c) > 200 && qBlue(c) > 200 && qGreen(c) < 60; }

} // namespace

// Each private slot is a test function; QtTest runs each of them once for every row of
// initTestCase_data, and once per row of its own _data function where it has one.
class TestImageDisplay : public QObject
{
    Q_OBJECT

private slots:
    // Each test runs once per way of drawing.
    void initTestCase_data();
    void init();
    // geometry
    void fitModes_data();
    void fitModes();
    void fitWithoutImageOnlySetsMode();
    void persistentFitReturnsOnPaint();
    void zoomLimits();
    void applyZoomKeepsAnchor_data();
    void applyZoomKeepsAnchor();
    void transformRoundTrip_data();
    void transformRoundTrip();
    void mirrorAndRotationPlacement();
    void zeroZoomIsHarmless();
    // overlays
    void overlayListsEraseAndClear();
    void imageOverlayPlacement();
    void imageOverlayRepaintsOnSourceFrames();
    // selection and mouse
    void clickVersusDrag_data();
    void clickVersusDrag();
    void doubleClickMakesNoSelection();
    void pointBoxAtEdges_data();
    void pointBoxAtEdges();
    void rectSelection();
    void lineModes_data();
    void lineModes();
    void rightClickAndSelNone();
    void mirroredClickSelectsFarColumn();
    void wheelZoomSnapsToOne_data();
    void wheelZoomSnapsToOne();
    void dragPansOnlyWhenEnabled();
    void doubleClickResetsView();
    void cursorMoveRepaintsAboveZoomFive();
    void throttledSignals();
    void idleDisplayRests();
    // painting
    void backgroundAroundSmallImage();
    void backgroundUnderAlphaOnly();
    void backgroundAtFractionalEdges_data();
    void backgroundAtFractionalEdges();
    void cursorOutlineAtZoomSix();
    void rectOverlayDrawnSize();
    void lineOverlayDrawnLength();
    void textShadowOffset_data();
    void textShadowOffset();
    void newFrameShownWithoutOtherCall();
    void frameShownAtLargerSize();
    void eachFramePaintsOnce();
    void newFramePaintsOnlyThePicture();
    void inputOnThePictureWindow();
    void destructionWaitsForImageLock();
};

void TestImageDisplay::initTestCase_data()
{
    // The path is carried as int and converted back in init().
    QTest::addColumn<int>("path");
    QTest::newRow("opengl") << int(TarnImageDisplay::RENDER_OPENGL);
    QTest::newRow("software") << int(TarnImageDisplay::RENDER_SOFTWARE);
}

// Runs before every test function and every data row; the render path is global, so each Probe
// built afterwards in that test draws this way, which openWindow checks.
void TestImageDisplay::init()
{
    QFETCH_GLOBAL(int, path);
    // The path is set only when it differs from the current one.
    if (TarnImageDisplay::renderPath() != path)
        TarnImageDisplay::setRenderPath(TarnImageDisplay::RENDER_PATH(path));
}

// ---------------------------------------------------------------- geometry

void TestImageDisplay::fitModes_data()
{
    // The image is 640 x 480 in every row; the expected zoom is the limiting ratio of widget to
    // image.
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("zoom");
    // Whole fit takes the smaller ratio: 800/640 = 1.25 and 600/480 = 1.25, so 1.25.
    QTest::newRow("whole 800x600") << QSize(800, 600) << int(TarnImageDisplay::FIT_WHOLE) << 1.25;
    // 1000/640 = 1.5625 against 500/480 ≈ 1.042: whole fit takes the height ratio.
    QTest::newRow("whole 1000x500") << QSize(1000, 500) << int(TarnImageDisplay::FIT_WHOLE) << 500.0 / 480;
    // Fill takes the larger ratio: 1000/640 = 1.5625 beats 500/480.
    QTest::newRow("fill 1000x500") << QSize(1000, 500) << int(TarnImageDisplay::FIT_FILL) << 1000.0 / 640;
    // 400/640 = 0.625 against 600/480 = 1.25: fill takes 1.25.
    QTest::newRow("fill 400x600") << QSize(400, 600) << int(TarnImageDisplay::FIT_FILL) << 600.0 / 480;
    QTest::newRow("actual") << QSize(1000, 500) << int(TarnImageDisplay::FIT_ACTUAL) << 1.0;
}

void TestImageDisplay::fitModes()
{
    QFETCH(QSize, widget);
    QFETCH(int, mode);
    Probe d;
    openWindow(d, widget.width(), widget.height());
    QVERIFY(showGrey(d, 640, 480, 90));
    // Zoom and pan are set away from any fit value first, so the checks show the fit replacing
    // both.
    d.setZoom(0.3);
    d.pan = QPointF(12, -7);
    // With the second argument false the fit is applied once: zoom and pan change but the stored
    // mode stays FIT_NONE.
    d.setFitMode(TarnImageDisplay::FIT_MODE(mode), false);
    QTEST(d.zoom, "zoom");
    QCOMPARE(d.pan, QPointF(0, 0));
    QCOMPARE(d.fitMode, TarnImageDisplay::FIT_NONE);
    // With true the mode is kept, which persistentFitReturnsOnPaint shows being applied again on
    // paint.
    d.setFitMode(TarnImageDisplay::FIT_MODE(mode), true);
    QCOMPARE(d.fitMode, TarnImageDisplay::FIT_MODE(mode));
}

void TestImageDisplay::fitWithoutImageOnlySetsMode()
{
    Probe d;
    openWindow(d, 300, 200);
    // No frame was stored, so the fit has no size to work from: the mode is kept but the zoom
    // stays at 2.0.
    d.setZoom(2.0);
    d.setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    QCOMPARE(d.zoom, 2.0);
    QCOMPARE(d.fitMode, TarnImageDisplay::FIT_WHOLE);
}

void TestImageDisplay::persistentFitReturnsOnPaint()
{
    Probe d;
    openWindow(d, 800, 600);
    QVERIFY(showGrey(d, 640, 480, 90));
    d.setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    // A wheel notch moves the zoom away from the fitted 1.25 before the paint.
    sendWheel(d, QPoint(100, 100), 120);
    QVERIFY(d.zoom != 1.25);
    // The paint applies the kept whole fit again: zoom back to 1.25 and pan back to zero.
    repaintAndGrab(d);
    QCOMPARE(d.zoom, 1.25);
    QCOMPARE(d.pan, QPointF(0, 0));
}

void TestImageDisplay::zoomLimits()
{
    Probe d;
    openWindow(d, 400, 300);
    QVERIFY(showGrey(d, 64, 48, 90));
    // setZoom stores 100 as given; only applyZoom clamps.
    d.setZoom(100);
    QCOMPARE(d.zoom, 100.0);
    // applyZoom clamps 100 down to 50 and 0.01 up to 0.05.
    d.applyZoom(100, QPoint(200, 150));
    QCOMPARE(d.zoom, 50.0);
    d.applyZoom(0.01, QPoint(200, 150));
    QCOMPARE(d.zoom, 0.05);
}

void TestImageDisplay::applyZoomKeepsAnchor_data()
{
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("target");
    // Rows zoom in, zoom out and zoom with the image rotated by 30 degrees, each from a panned
    // start.
    QTest::newRow("zoom in") << 0.0 << 2.0;
    QTest::newRow("zoom out") << 0.0 << 0.5;
    QTest::newRow("rotated") << 30.0 << 3.0;
}

void TestImageDisplay::applyZoomKeepsAnchor()
{
    QFETCH(double, rotation);
    QFETCH(double, target);
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 320, 240, 90));
    d.setRotate(rotation);
    // Pan is set directly, so updateImagePosition must lay the image out again before any
    // conversion.
    d.pan = QPointF(15, -20);
    d.updateImagePosition();
    const QPoint anchor(170, 133);
    // The image point under the anchor before the zoom; after applyZoom and a new layout the same
    // widget point must map to it within 1e-6.
    const QPointF before = d.convPtWidget2Image(anchor, true, false);
    d.applyZoom(target, anchor);
    QCOMPARE(d.zoom, target);
    d.updateImagePosition();
    const QPointF after = d.convPtWidget2Image(anchor, true, false);
    QVERIFY2(std::hypot(after.x() - before.x(), after.y() - before.y()) < 1e-6,
             qPrintable(QString("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
}

void TestImageDisplay::transformRoundTrip_data()
{
    QTest::addColumn<int>("mirror");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<QSize>("image");
    // 4 mirror values times 5 rotations give 20 rows.
    const QList<double> rotations = {0.0, 30.0, 90.0, 180.0, -45.0};
    for (int m = 0; m < 4; ++m)
        for (double r : rotations)
            QTest::newRow(qPrintable(QString("mf%1 rot%2").arg(m).arg(r))) << m << r << QSize(m == 3 ? 63 : 64, 47);
}

void TestImageDisplay::transformRoundTrip()
{
    QFETCH(int, mirror);
    QFETCH(double, rotation);
    QFETCH(QSize, image);
    Probe d;
    openWindow(d, 400, 300);
    QVERIFY(showGrey(d, image.width(), image.height(), 90));
    d.setMirrorFlip(TarnImageDisplay::MIRRORFLIP(mirror));
    d.setRotate(rotation);
    d.setZoom(2.5);
    d.pan = QPointF(7, -3);
    d.updateImagePosition();
    // The points include a fractional one and (62, 46), which lies inside the image for both
    // widths.
    const QList<QPointF> points = {{0, 0}, {10.5, 3.25}, {62, 46}, {31, 20}};
    for (const QPointF& p : points) {
        // Image to widget and back, with the same flags both ways, must return the start point
        // within 1e-6 under every mirror, rotation, zoom 2.5 and pan (7, -3).
        const QPointF w = d.convPtImage2Widget(p, true, true);
        const QPointF back = d.convPtWidget2Image(w, true, true);
        QVERIFY2(std::hypot(back.x() - p.x(), back.y() - p.y()) < 1e-6,
                 qPrintable(QString("%1,%2 -> %3,%4").arg(p.x()).arg(p.y()).arg(back.x()).arg(back.y())));
    }
}

void TestImageDisplay::mirrorAndRotationPlacement()
{
    Probe d;
    openWindow(d, 800, 600);
    QVERIFY(showGrey(d, 640, 480, 90));
    d.updateImagePosition();
    // Image 640 x 480 in an 800 x 600 widget: the widget point of the last column unmirrored.
    const QPointF plain = d.convPtImage2Widget(QPointF(639, 10), true, true);
    d.setMirrorFlip(TarnImageDisplay::MF_MIRROR);
    // Mirrored, column 0 lands where column 639 was.
    QCOMPARE(d.convPtImage2Widget(QPointF(0, 10), true, true), plain);
    // Clipping keeps the image point inside the image, even left of it.
    QCOMPARE(d.convPtWidget2Image(QPointF(-50, 10), false, false).x(), 0.0);
    // Clipped conversion keeps x within 0 ... 639 of the 640-wide image.
    QCOMPARE(d.convPtWidget2Image(QPointF(5000, 10), false, false).x(), 639.0);

    d.setMirrorFlip(TarnImageDisplay::MF_NONE);
    // Rotated by 90 degrees at zoom 0.5 the 640 x 480 image is laid out 480 * 0.5 = 240 wide and
    // 640 * 0.5 = 320 tall, still centred at x = 800 / 2 = 400.
    d.setRotate(90);
    d.setZoom(0.5);
    d.updateImagePosition();
    QVERIFY(std::abs(d.imageRect.width() - 240) < 1e-9);
    QVERIFY(std::abs(d.imageRect.height() - 320) < 1e-9);
    QVERIFY(std::abs(d.imageRect.center().x() - 400) < 1e-9);
}

void TestImageDisplay::zeroZoomIsHarmless()
{
    Probe d;
    openWindow(d, 300, 200);
    QVERIFY(showGrey(d, 64, 48, 90));
    // setZoom accepts 0 as given, as it accepts 100 in zoomLimits.
    d.setZoom(0);
    d.updateImagePosition();
    const QPointF p = d.convPtWidget2Image(QPointF(10, 10), true, true);
    // The unclipped conversion at zoom 0 must still give finite numbers.
    QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    d.setRotate(45);
    d.updateImagePosition();
    const QPointF q = d.convPtWidget2Image(QPointF(10, 10), false, true);
    // The clipped conversion keeps the point inside the 64 x 48 image, 0 ... 63 and 0 ... 47, even
    // rotated at zoom 0.
    QVERIFY(q.x() >= 0 && q.x() <= 63 && q.y() >= 0 && q.y() <= 47);
    d.setSelMode(TarnImageDisplay::SEL_RECT, Qt::red);
    // Selection, tracking and painting run at zoom 0; the test passes if none of them stops it.
    click(d, QPoint(20, 20));
    sendMove(d, QPoint(40, 30));
    repaintAndGrab(d);
    sendWheel(d, QPoint(30, 30), 120);
    // The wheel goes through applyZoom, which clamps the result to its lower limit 0.05.
    QCOMPARE(d.zoom, 0.05);
}

// ---------------------------------------------------------------- overlays

void TestImageDisplay::overlayListsEraseAndClear()
{
    Probe d;
    // The overlay calls work without a window or an image; each returns the item it added.
    auto* line = d.addOverDraw_Line(QPoint(1, 2), QPoint(3, 4), Qt::red, TarnImageDisplay::POS_IMAGE);
    auto* rect = d.addOverDraw_Rect(QRect(1, 1, 4, 4), Qt::red, Qt::blue, TarnImageDisplay::POS_WIDGET);
    // Position 7 is neither POS_IMAGE nor POS_WIDGET; the list check below shows the circle
    // landing among the image overlays.
    auto* circle = d.addOverDraw_Circle(QPointF(5, 5), 3, Qt::red, Qt::blue, TarnImageDisplay::OVERDRAW_POSITION(7));
    auto* text = d.addOverDraw_Text("t", QPointF(1, 1), 9, 132, Qt::white, TarnImageDisplay::POS_IMAGE);
    QCOMPARE(line->type, 0);
    QCOMPARE(line->pt2, QPointF(3, 4));
    QCOMPARE(rect->type, 1);
    QCOMPARE(circle->type, 2);
    QCOMPARE(text->type, 4);
    // The text item's opacity is 1.0 right after it is added.
    QCOMPARE(text->opacity, 1.0);
    // A null image source adds nothing and returns nullptr.
    QCOMPARE(d.addOverDraw_Image(nullptr, QPointF(), TarnImageDisplay::POS_IMAGE), nullptr);
    QCOMPARE(d.imageOverlays, (QVector<OverDraw*>{line, circle, text}));
    QCOMPARE(d.widgetOverlays, (QVector<OverDraw*>{rect}));

    // Erasing succeeds once; a second erase of the same item finds nothing and returns false.
    QVERIFY(d.eraseOverDraw(circle));
    QVERIFY(!d.eraseOverDraw(circle));
    QCOMPARE(d.imageOverlays, (QVector<OverDraw*>{line, text}));
    // Clearing one position leaves the other list untouched.
    d.clearOverDraw(TarnImageDisplay::POS_IMAGE);
    QVERIFY(d.imageOverlays.isEmpty());
    QCOMPARE(d.widgetOverlays.size(), 1);
    d.clearOverDraw(TarnImageDisplay::POS_WIDGET);
    QVERIFY(d.widgetOverlays.isEmpty());
}

void TestImageDisplay::imageOverlayPlacement()
{
    Probe d;
    openWindow(d, 400, 300);
    // The 100 x 80 image in a 400 x 300 widget has its centre (50, 40) at widget (200, 150).
    QVERIFY(showGrey(d, 100, 80, 90));
    TarnImageControl source;
    const std::vector<unsigned char> px(10 * 6, 200);
    // A 10 x 6 source frame, drawn as the image overlay.
    source.setImgBuf(px.data(), 10, 6, 1, false);
    auto* inImage = d.addOverDraw_Image(&source, QPointF(60, 40), TarnImageDisplay::POS_IMAGE);
    auto* inWidget = d.addOverDraw_Image(&source, QPointF(30, 20), TarnImageDisplay::POS_WIDGET);
    QVERIFY(inImage && inWidget);
    d.setZoom(2);
    d.pan = QPointF(5, 0);
    d.updateImagePosition();
    // Centre at the display point of image (60, 40): (60-50)*2 + 200 + 5, (40-40)*2 + 150.
    QCOMPARE(inImage->rect, QRectF(225 - 10, 150 - 6, 20, 12));
    // A widget overlay is not scaled: 10 x 6 centred on (30, 20) gives top-left (25, 17).
    QCOMPARE(inWidget->rect, QRectF(25, 17, 10, 6));
    d.setRotate(90);
    d.updateImagePosition();
    // Rotated by 90 degrees the offset (20, 0) from the centre turns to (0, 20): centre (200 + 5,
    // 150 + 20), with the pan not rotated.
    QVERIFY(std::abs(inImage->rect.center().x() - 205) < 1e-9);
    QVERIFY(std::abs(inImage->rect.center().y() - 170) < 1e-9);
    // The rotated overlay's width is its height 6 times zoom 2.
    QVERIFY(std::abs(inImage->rect.width() - 12) < 1e-9);
}

void TestImageDisplay::imageOverlayRepaintsOnSourceFrames()
{
    Probe d;
    openWindow(d, 200, 150);
    QVERIFY(showGrey(d, 50, 40, 90));
    TarnImageControl source;
    std::vector<unsigned char> px(8 * 8, 200);
    // The wait lets the repaints of the first frame settle, so the count below moves only for the
    // source frame.
    QTest::qWait(300);
    auto* item = d.addOverDraw_Image(&source, QPointF(10, 10), TarnImageDisplay::POS_IMAGE);
    int before = d.paints;
    // Storing a frame in the source repaints the display while the overlay is attached.
    source.setImgBuf(px.data(), 8, 8, 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(d.paints > before, 10000);

    // After an erase, frames of the source no longer repaint the display: the count stays put for
    // 500 ms.
    QVERIFY(d.eraseOverDraw(item));
    QTest::qWait(300);
    before = d.paints;
    // The first byte changes before each store, so every store is a different frame from the last.
    px[0] = 1;
    source.setImgBuf(px.data(), 8, 8, 1, false);
    QTest::qWait(500);
    QCOMPARE(d.paints, before);

    // Clearing does not disconnect: the source keeps repainting the display.
    d.addOverDraw_Image(&source, QPointF(10, 10), TarnImageDisplay::POS_WIDGET);
    d.clearOverDraw(TarnImageDisplay::POS_WIDGET);
    QTest::qWait(300);
    before = d.paints;
    px[0] = 2;
    source.setImgBuf(px.data(), 8, 8, 1, false);
    QTRY_VERIFY_WITH_TIMEOUT(d.paints > before, 10000);
}

// ---------------------------------------------------------------- selection and mouse

void TestImageDisplay::clickVersusDrag_data()
{
    // Distance between press and release; 3 pixels still counts as a click, 5 as a drag.
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("selects");
    QTest::newRow("3 pixels: click") << 3 << true;
    QTest::newRow("5 pixels: drag") << 5 << false;
}

void TestImageDisplay::clickVersusDrag()
{
    QFETCH(int, distance);
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 640, 480, 90));
    d.setSelMode(TarnImageDisplay::SEL_POINT, Qt::red);
    // Translation is off so the 5-pixel drag does not pan the view.
    d.enableMouseTranslate(false);
    click(d, QPoint(100, 100), QPoint(100 + distance, 100));
    // A single click in point mode shows the selection and starts tracking; a drag does neither.
    QTEST(d.selRectVisible, "selects");
    QTEST(!d.selIdle, "selects");
}

void TestImageDisplay::doubleClickMakesNoSelection()
{
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 640, 480, 90));
    d.setSelMode(TarnImageDisplay::SEL_POINT, Qt::red);
    const QPoint p(100, 100);
    // The sequence a window system sends for a double click: press, release, double click,
    // release.
    sendButton(d, QEvent::MouseButtonPress, p);
    sendButton(d, QEvent::MouseButtonRelease, p);
    sendButton(d, QEvent::MouseButtonDblClick, p);
    sendButton(d, QEvent::MouseButtonRelease, p);
    // 400 ms outlast the click delay, so any single-click handling would have run by the checks.
    QTest::qWait(400);
    QVERIFY(!d.selRectVisible);
    QVERIFY(d.selIdle);
}

void TestImageDisplay::pointBoxAtEdges_data()
{
    // The box is 20 x 20 around the clicked pixel, moved or cut to stay inside the image; y 100
    // gives rows 90 ... 109 in every row.
    QTest::addColumn<int>("imageWidth");
    QTest::addColumn<int>("x");
    QTest::addColumn<QRect>("box");
    // Pixel 635 would give 625 ... 644; the box is moved left to end at column 639.
    QTest::newRow("right edge") << 640 << 635 << QRect(620, 90, 20, 20);
    // Pixel 3 would start at -7; the box starts at 0.
    QTest::newRow("left edge") << 640 << 3 << QRect(0, 90, 20, 20);
    QTest::newRow("middle") << 640 << 300 << QRect(290, 90, 20, 20);
    // A 16-wide image cannot hold a 20-wide box, so it is cut to 0 ... 15.
    QTest::newRow("narrow image") << 16 << 8 << QRect(0, 90, 16, 20);
}

void TestImageDisplay::pointBoxAtEdges()
{
    QFETCH(int, imageWidth);
    QFETCH(int, x);
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, imageWidth, 480, 90));
    d.setZoom(1);
    d.updateImagePosition();
    // Clicks at the widget point of the pixel's centre, truncated to int, so rounding cannot pick
    // a neighbour pixel.
    const QPointF wf = d.convPtImage2Widget(QPointF(x + 0.5, 100.5), true, true);
    const QPoint w(int(wf.x()), int(wf.y()));
    d.setSelMode(TarnImageDisplay::SEL_POINT, Qt::red);
    // The first click starts the point selection and the second ends it, leaving it idle.
    click(d, w);
    click(d, w);
    QVERIFY(d.selIdle);
    QTEST(d.selRect, "box");
}

void TestImageDisplay::rectSelection()
{
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 640, 480, 90));
    QSignalSpy rects(&d, &TarnImageDisplay::signalSelRect);
    d.setSelMode(TarnImageDisplay::SEL_RECT, Qt::red);
    // The first click starts a rectangle whose other corner tracks the cursor.
    click(d, QPoint(100, 50));
    QVERIFY(!d.selIdle);
    // While tracking, the rectangle follows the cursor.
    sendMove(d, QPoint(120, 60));
    // QRect from two points includes both, so this spans (100, 50) to (120, 60).
    QCOMPARE(d.selRect, QRect(QPoint(100, 50), QPoint(120, 60)));
    click(d, QPoint(40, 80));
    QVERIFY(d.selIdle);
    // The second click sets the other corner: x 40 ... 100, y 50 ... 80, normalised whatever the
    // order of the clicks.
    QCOMPARE(d.selRect, QRect(QPoint(40, 50), QPoint(100, 80)));
    // Both ends inclusive: 100 - 40 + 1 = 61 and 80 - 50 + 1 = 31.
    QCOMPARE(d.selRect.size(), QSize(61, 31));
    // Idle again: moves do not change it.
    sendMove(d, QPoint(300, 300));
    QCOMPARE(d.selRect, QRect(QPoint(40, 50), QPoint(100, 80)));
    // Painted -> reported by the throttle.
    QTRY_VERIFY_WITH_TIMEOUT(!rects.isEmpty() && rects.last().at(0).toRect() == QRect(QPoint(40, 50), QPoint(100, 80)),
                             5000);

    // setSel sets the rectangle directly and makes it visible without any clicks.
    d.setSel(QRect(5, 6, 7, 8));
    QCOMPARE(d.selRect, QRect(5, 6, 7, 8));
    QVERIFY(d.selRectVisible);
}

void TestImageDisplay::lineModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    // Horizontal: the row of the second click, 17, across the 640-wide image from 0 to 640.
    QTest::newRow("horizontal") << int(TarnImageDisplay::SEL_HLINE) << QPoint(0, 17) << QPoint(640, 17);
    // Vertical: the column of the second click, 33, from 0 to 480.
    QTest::newRow("vertical") << int(TarnImageDisplay::SEL_VLINE) << QPoint(33, 0) << QPoint(33, 480);
    // Free line: from the first click to the second.
    QTest::newRow("free") << int(TarnImageDisplay::SEL_LINE) << QPoint(200, 100) << QPoint(33, 17);
}

void TestImageDisplay::lineModes()
{
    QFETCH(int, mode);
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 640, 480, 90));
    QSignalSpy lines(&d, &TarnImageDisplay::signalSelLine);
    d.setSelMode(TarnImageDisplay::SELECT_MODE(mode), Qt::red);
    click(d, QPoint(200, 100));
    // After the first click the line is shown and no rectangle.
    QVERIFY(d.selLineVisible);
    QVERIFY(!d.selRectVisible);
    click(d, QPoint(33, 17));
    QTEST(d.selLineStart, "start");
    QTEST(d.selLineEnd, "end");
    // The signal's second argument is the line's end point, reported after the throttle.
    QTRY_VERIFY_WITH_TIMEOUT(!lines.isEmpty() && lines.last().at(1).toPoint() == d.selLineEnd, 5000);
}

void TestImageDisplay::rightClickAndSelNone()
{
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 640, 480, 90));
    // Two clicks in HLINE mode leave a line; setSel adds a rectangle, so both are visible
    // together.
    d.setSelMode(TarnImageDisplay::SEL_HLINE, Qt::red);
    click(d, QPoint(10, 10));
    click(d, QPoint(10, 10));
    d.setSel(QRect(1, 1, 5, 5));
    QVERIFY(d.selLineVisible && d.selRectVisible);
    // Switching to SEL_NONE hides the rectangle but leaves the line.
    d.setSelMode(TarnImageDisplay::SEL_NONE, Qt::red);
    QVERIFY(!d.selRectVisible);
    QVERIFY(d.selLineVisible);
    // A click in SEL_NONE selects nothing.
    click(d, QPoint(50, 50));
    QVERIFY(d.selIdle);

    d.setSelMode(TarnImageDisplay::SEL_RECT, Qt::red);
    // One click in rect mode starts tracking.
    click(d, QPoint(20, 20));
    QVERIFY(!d.selIdle);
    // A right press and release ends tracking and hides rectangle and line at once, with no click
    // delay waited for.
    sendButton(d, QEvent::MouseButtonPress, QPoint(30, 30), Qt::RightButton);
    sendButton(d, QEvent::MouseButtonRelease, QPoint(30, 30), Qt::RightButton);
    QVERIFY(!d.selRectVisible);
    QVERIFY(!d.selLineVisible);
    QVERIFY(d.selIdle);
}

void TestImageDisplay::mirroredClickSelectsFarColumn()
{
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 640, 480, 90));
    // Mirrored, widget column 0 of the 640-wide image at the default view shows image column 639.
    d.setMirrorFlip(TarnImageDisplay::MF_MIRROR);
    d.setSelMode(TarnImageDisplay::SEL_VLINE, Qt::red);
    click(d, QPoint(0, 100));
    click(d, QPoint(0, 100));
    // The vertical line starts at the top of that far column.
    QCOMPARE(d.selLineStart, QPoint(639, 0));
}

void TestImageDisplay::wheelZoomSnapsToOne_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("expected");
    // Each notch multiplies or divides the zoom by 1.1.
    QTest::newRow("up from 1.0") << 1.0 << 120 << 1.1;
    // 0.95 * 1.1 = 1.045 passes 1.0, and the zoom stops at 1.0.
    QTest::newRow("up from 0.95") << 0.95 << 120 << 1.0;
    // 1.05 / 1.1 ≈ 0.9545 passes 1.0 going down, and the zoom stops at 1.0.
    QTest::newRow("down from 1.05") << 1.05 << -120 << 1.0;
    // 2.2 / 1.1 = 2.0, a division and not a multiplication by 0.9, which would give 1.98.
    QTest::newRow("down from 2.2") << 2.2 << -120 << 2.0;
    // A zero delta is handled as a notch up: 2.0 * 1.1 = 2.2.
    QTest::newRow("zero delta zooms in") << 2.0 << 0 << 2.2;
}

void TestImageDisplay::wheelZoomSnapsToOne()
{
    QFETCH(double, start);
    QFETCH(int, delta);
    QFETCH(double, expected);
    Probe d;
    openWindow(d, 400, 300);
    QVERIFY(showGrey(d, 64, 48, 90));
    d.setZoom(start);
    sendWheel(d, QPoint(150, 120), delta);
    QVERIFY2(std::abs(d.zoom - expected) < 1e-9, qPrintable(QString::number(d.zoom, 'g', 17)));
    // With mouse zoom off, a further notch leaves the zoom where it is.
    d.enableMouseZoom(false);
    sendWheel(d, QPoint(150, 120), 120);
    QVERIFY(std::abs(d.zoom - expected) < 1e-9);
}

void TestImageDisplay::dragPansOnlyWhenEnabled()
{
    Probe d;
    openWindow(d, 400, 300);
    QVERIFY(showGrey(d, 64, 48, 90));
    sendButton(d, QEvent::MouseButtonPress, QPoint(100, 100));
    // Translation is on by default: a left drag by (30, -10) pans by exactly that.
    sendMove(d, QPoint(130, 90), Qt::LeftButton);
    sendButton(d, QEvent::MouseButtonRelease, QPoint(130, 90));
    QCOMPARE(d.pan, QPointF(30, -10));
    d.enableMouseTranslate(false);
    sendButton(d, QEvent::MouseButtonPress, QPoint(100, 100));
    // With translation off the drag leaves the pan as it was.
    sendMove(d, QPoint(150, 150), Qt::LeftButton);
    sendButton(d, QEvent::MouseButtonRelease, QPoint(150, 150));
    QCOMPARE(d.pan, QPointF(30, -10));
    // The release still starts the click timer.
    QVERIFY(d.selDelayTimer.isActive());
}

void TestImageDisplay::doubleClickResetsView()
{
    Probe d;
    openWindow(d, 400, 300);
    QVERIFY(showGrey(d, 64, 48, 90));
    // Zoom 3 and a pan, so the reset is visible in both.
    d.setZoom(3);
    d.pan = QPointF(20, 20);
    // Without a kept fit, a double click resets to zoom 1 and no pan.
    sendButton(d, QEvent::MouseButtonDblClick, QPoint(10, 10));
    QCOMPARE(d.zoom, 1.0);
    QCOMPARE(d.pan, QPointF(0, 0));

    // With a kept whole fit, the zoom written directly survives the double click; only the pan
    // returns to zero.
    d.setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    d.pan = QPointF(20, 20);
    d.zoom = 2.0;
    sendButton(d, QEvent::MouseButtonDblClick, QPoint(10, 10));
    QCOMPARE(d.zoom, 2.0);
    QCOMPARE(d.pan, QPointF(0, 0));
}

void TestImageDisplay::cursorMoveRepaintsAboveZoomFive()
{
    Probe d;
    openWindow(d, 400, 300);
    QVERIFY(showGrey(d, 64, 48, 90));
    d.setZoom(2);
    // The wait lets the repaint from setZoom pass before repaintDue is cleared, so the flag only
    // shows what the move does.
    QTest::qWait(100);
    d.repaintDue = false;
    sendMove(d, QPoint(200, 150));
    // At zoom 2 a cursor move asks for no repaint.
    QVERIFY(!d.repaintDue);
    d.setZoom(6);
    d.repaintDue = false;
    sendMove(d, QPoint(201, 150));
    // At zoom 6 each move asks for a repaint; cursorOutlineAtZoomSix shows the outline drawn then.
    QVERIFY(d.repaintDue);
}

void TestImageDisplay::throttledSignals()
{
    Probe d;
    openWindow(d, 400, 300);
    // One row of two RGB pixels: (1, 2, 3) and (4, 5, 6).
    const unsigned char px[6] = {1, 2, 3, 4, 5, 6};
    d.image().setImgBuf(px, 2, 1, 3, false);
    QTRY_VERIFY_WITH_TIMEOUT(pixmapIs(d.image(), QSize(2, 1)), 10000);
    // At zoom 100 the 200-wide picture spans x 100 ... 300 of the 400-wide widget; pixel 1 covers
    // 200 ... 300.
    d.setZoom(100);
    QSignalSpy pixel(&d, &TarnImageDisplay::signalPixelInfo);
    QSignalSpy zoom(&d, &TarnImageDisplay::signalZoom);
    QSignalSpy offsetGain(&d, &TarnImageDisplay::signalOffsetGain);
    // Many moves within one period give one report, of the last position.
    for (int x = 0; x < 20; ++x)
        sendMove(d, QPoint(205 + x % 3, 150));
    QTRY_VERIFY_WITH_TIMEOUT(!pixel.isEmpty(), 5000);
    QTest::qWait(250);
    // 20 moves in quick succession give at most two reports.
    QVERIFY(pixel.size() <= 2);
    QCOMPARE(pixel.last().at(0).toPoint(), QPoint(1, 0));
    // The value packs the three channels of pixel 1, 4, 5 and 6, as 0x040506.
    QCOMPARE(pixel.last().at(1).toUInt(), 0x040506u);
    QTRY_VERIFY_WITH_TIMEOUT(!zoom.isEmpty(), 5000);
    // The zoom and offset/gain signals are reported through the throttle too, without a further
    // change.
    QCOMPARE(zoom.last().at(0).toDouble(), 100.0);
    QTRY_VERIFY_WITH_TIMEOUT(!offsetGain.isEmpty(), 5000);
    QCOMPARE(offsetGain.last().at(0).toInt(), 0);
}

// With nothing to repaint or report, neither timer runs (an idle or hidden
// display never wakes the GUI thread); a change starts them again.
void TestImageDisplay::idleDisplayRests()
{
    Probe d;
    openWindow(d, 400, 300);
    QVERIFY(showGrey(d, 64, 48, 90));
    // Once the frame is shown and reported, both timers stop.
    QTRY_VERIFY_WITH_TIMEOUT(!d.updateTimer.isActive() && !d.emitTimer.isActive(), 5000);
    QSignalSpy zoom(&d, &TarnImageDisplay::signalZoom);
    const int before = d.paints;
    d.setZoom(3);
    // A change starts the repaint timer at once.
    QVERIFY(d.updateTimer.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(d.paints > before, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!zoom.isEmpty() && zoom.last().at(0).toDouble() == 3.0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!d.updateTimer.isActive() && !d.emitTimer.isActive(), 5000);

    Probe hidden;
    // A display never shown still takes the frame, and its timers stop all the same.
    QVERIFY(showGrey(hidden, 32, 24, 10));
    QTRY_VERIFY_WITH_TIMEOUT(!hidden.updateTimer.isActive() && !hidden.emitTimer.isActive(), 5000);
}

// ---------------------------------------------------------------- painting

void TestImageDisplay::backgroundAroundSmallImage()
{
    Probe d;
    openWindow(d, 400, 300);
    // A white 100 x 100 image at zoom 1 in a 400 x 300 widget covers x 150 ... 249 and y 100 ...
    // 199; both corner samples lie outside it.
    QVERIFY(showGrey(d, 100, 100, 255));
    d.setZoom(1);
    const QImage shot = repaintAndGrab(d);
    QCOMPARE(shot.pixel(200, 150), qRgb(255, 255, 255));
    // The background is dark grey when no pattern is set.
    QCOMPARE(shot.pixel(10, 10), QColor(Qt::darkGray).rgb());
    QCOMPARE(shot.pixel(390, 290), QColor(Qt::darkGray).rgb());

    // A pattern replaces the solid background.
    QImage pattern(2, 2, QImage::Format_RGB32);
    // A 2 x 2 magenta pattern, so any background pixel of it is magenta.
    pattern.fill(qRgb(255, 0, 255));
    d.setBGPattern(pattern);
    const QImage patterned = repaintAndGrab(d);
    QVERIFY(isMagenta(patterned.pixel(10, 10)));
}

void TestImageDisplay::backgroundAtFractionalEdges_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("drag");
    // Each row ends with a picture whose edges fall between pixels.
    QTest::newRow("shrunk") << 0.73 << QPointF(0, 0);
    QTest::newRow("enlarged, off centre") << 1.37 << QPointF(-33, 21);
    QTest::newRow("past the right edge") << 2.61 << QPointF(180, -7);
}

// Only the pixels an opaque picture does not cover are filled; after a frame
// that covered the whole widget, every pixel outside the picture must be the
// background again and every pixel inside it the picture.
void TestImageDisplay::backgroundAtFractionalEdges()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, drag);
    Probe d;
    // Odd sizes on both the widget and the 101 x 77 image put the picture's edges off whole
    // pixels.
    openWindow(d, 401, 301);
    QVERIFY(showGrey(d, 101, 77, 255));
    // At zoom 9 the picture (909 x 693) covers the whole widget, so the next frame has to paint
    // back every background pixel.
    d.setZoom(9);
    repaintAndGrab(d);
    d.setZoom(zoom);
    d.pan = drag;
    const QImage shot = repaintAndGrab(d);
    const QRectF pic = d.imageRect;
    QVERIFY(pic.width() > 10);
    const QRgb grey = QColor(Qt::darkGray).rgb();
    int inside = 0, outside = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            // Each screen pixel as the square it covers; pixels the picture's edge cuts through
            // are left out of both checks.
            const QRectF px(x, y, 1, 1);
            if (pic.contains(px)) {
                QCOMPARE(shot.pixel(x, y), qRgb(255, 255, 255));
                ++inside;
            } else if (!pic.intersects(px)) {
                QCOMPARE(shot.pixel(x, y), grey);
                ++outside;
            }
        }
    }
    QVERIFY(inside > 0 && outside > 0);
}

void TestImageDisplay::backgroundUnderAlphaOnly()
{
    // The image covers the widget: its transparent pixels show the background
    // only when the frame was stored with alpha detection.
    Probe d;
    openWindow(d, 200, 150);
    QImage pattern(2, 2, QImage::Format_RGB32);
    pattern.fill(qRgb(255, 0, 255));
    d.setBGPattern(pattern);
    // Black with alpha 255 in every pixel: opaque even with alpha detection on.
    std::vector<unsigned char> opaque(200 * 150 * 4, 0);
    for (size_t i = 3; i < opaque.size(); i += 4)
        opaque[i] = 255;
    d.image().setImgBuf(opaque.data(), 200, 150, 4, true);
    QTRY_VERIFY_WITH_TIMEOUT(pixmapIs(d.image(), QSize(200, 150)), 10000);
    QImage shot = repaintAndGrab(d);
    // An opaque frame covering the widget shows none of the pattern.
    QCOMPARE(shot.pixel(100, 75), qRgb(0, 0, 0));

    // Half transparent frame, no alpha detection: no fill, the pixel stays dark.
    std::vector<unsigned char> clear(200 * 150 * 4, 0);
    for (size_t i = 3; i < clear.size(); i += 4)
        clear[i] = 128;
    // Stored without alpha detection the frame counts as opaque: no background fill, so the pixel
    // is not magenta.
    d.image().setImgBuf(clear.data(), 200, 150, 4, false);
    QTest::qWait(300);
    shot = repaintAndGrab(d);
    QVERIFY(!d.image().hasAlpha());
    QVERIFY(!isMagenta(shot.pixel(100, 75)));

    // With detection on, the alpha is found and the pattern shows through: about half of full red
    // and blue, and no green.
    d.image().setImgBuf(clear.data(), 200, 150, 4, true);
    QTRY_VERIFY_WITH_TIMEOUT(d.image().hasAlpha(), 10000);
    shot = repaintAndGrab(d);
    const QRgb c = shot.pixel(100, 75);
    QVERIFY2(qRed(c) > 100 && qBlue(c) > 100 && qGreen(c) < 30, qPrintable(QString::number(c, 16)));
}

void TestImageDisplay::cursorOutlineAtZoomSix()
{
    Probe d;
    openWindow(d, 300, 300);
    // A black 40 x 40 image at zoom 6 in a 300-square widget starts at 150 - 20 * 6 = 30, so pixel
    // 20 spans 150 ... 156.
    QVERIFY(showGrey(d, 40, 40, 0));
    d.setZoom(6);
    d.updateImagePosition();
    // Image pixel (20, 20) lies at 150 + 0 ... 150 + 6.
    sendMove(d, QPoint(153, 153));
    QImage shot = repaintAndGrab(d);
    // The outline lies on the pixel's left, right and top edges, but not in its middle or at 146
    // and 160 beyond it.
    QVERIFY(isYellow(shot.pixel(150, 153)));
    QVERIFY(isYellow(shot.pixel(156, 153)));
    QVERIFY(isYellow(shot.pixel(153, 150)));
    QVERIFY(!isYellow(shot.pixel(153, 153)));
    QVERIFY(!isYellow(shot.pixel(146, 153)));
    QVERIFY(!isYellow(shot.pixel(160, 153)));

    // At zoom 5 no outline is drawn anywhere in the widget.
    d.setZoom(5);
    sendMove(d, QPoint(152, 152));
    shot = repaintAndGrab(d);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            QVERIFY2(!isYellow(shot.pixel(x, y)), qPrintable(QString("%1,%2").arg(x).arg(y)));
}

void TestImageDisplay::rectOverlayDrawnSize()
{
    Probe d;
    openWindow(d, 200, 200);
    QVERIFY(showGrey(d, 50, 50, 0));
    d.setZoom(2);
    // Red pen, transparent fill, in image coordinates.
    d.addOverDraw_Rect(QRect(10, 10, 5, 5), Qt::red, Qt::transparent, TarnImageDisplay::POS_IMAGE);
    // Image origin at 50, 50: the rectangle spans 70 ... 80 with a 2-pixel pen.
    const QImage shot = repaintAndGrab(d);
    const int y = 75;
    // Pen pixels on both sides of each edge count (69, 70 and 79, 80), but none two pixels further
    // out, and the transparent middle shows the black image.
    QVERIFY(isRed(shot.pixel(69, y)));
    QVERIFY(isRed(shot.pixel(70, y)));
    QVERIFY(isRed(shot.pixel(79, y)));
    QVERIFY(isRed(shot.pixel(80, y)));
    QVERIFY(!isRed(shot.pixel(67, y)));
    QVERIFY(!isRed(shot.pixel(75, y)));
    QVERIFY(!isRed(shot.pixel(82, y)));
    // The top and bottom edges at y 70 and 80.
    QVERIFY(isRed(shot.pixel(75, 70)));
    QVERIFY(isRed(shot.pixel(75, 80)));

    // In widget coordinates the rectangle is filled and not scaled.
    d.clearOverDraw(TarnImageDisplay::POS_IMAGE);
    // Filled red, 10 x 10 at (20, 20): x 20 ... 29 is red and 35 is not.
    d.addOverDraw_Rect(QRect(20, 20, 10, 10), Qt::red, Qt::red, TarnImageDisplay::POS_WIDGET);
    const QImage widgetShot = repaintAndGrab(d);
    QVERIFY(isRed(widgetShot.pixel(25, 25)));
    QVERIFY(!isRed(widgetShot.pixel(35, 25)));
}

void TestImageDisplay::lineOverlayDrawnLength()
{
    Probe d;
    openWindow(d, 200, 200);
    QVERIFY(showGrey(d, 50, 50, 0));
    // 50 x 50 at zoom 4 is 200 x 200 and fills the widget.
    d.setZoom(4);
    // Image origin at 0, 0: from the centre of pixel 0 (x 2) to that of pixel 9 (x 38).
    d.addOverDraw_Line(QPoint(0, 10), QPoint(9, 10), Qt::green, TarnImageDisplay::POS_IMAGE);
    // Pan is set to zero before the paint.
    d.pan = QPointF(0, 0);
    const QImage shot = repaintAndGrab(d);
    const int y = 42; // centre row of image row 10
    int first = -1, last = -1;
    // The first and last green column on row 42.
    for (int x = 0; x < 200; ++x)
        if (isGreen(shot.pixel(x, y))) {
            if (first < 0)
                first = x;
            last = x;
        }
    // 36 pixels long, plus the square caps of the 2-pixel pen.
    QVERIFY2(first >= 0 && std::abs((last + 1 - first) - 38) <= 1, qPrintable(QString("%1..%2").arg(first).arg(last)));
    // The line starts at x 2 and the square cap adds one pixel before it, so the first green pixel
    // is about 1.
    QVERIFY(std::abs(first - 1) <= 1);
}

void TestImageDisplay::textShadowOffset_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offset");
    // Each row pairs a font size with the shadow offset it expects: 30 gives 3, 10 gives 1.
    QTest::newRow("size 30") << 30 << 3;
    QTest::newRow("size 10") << 10 << 1;
}

// The overlay text stands on its anchor by the rule of the display's own
// font: left edge at the anchor (after the first glyph's bearing), the line's
// bottom on it (the baseline one descent above), the shadow `offset` pixels
// right and down. Every figure comes from that font's metrics, so the test
// holds for whichever font a machine has; the family is the one the package
// brings wherever that family is installed.
void TestImageDisplay::textShadowOffset()
{
    QFETCH(int, size);
    QFETCH(int, offset);
    Probe d;
    openWindow(d, 300, 200);
    QVERIFY(showGrey(d, 300, 200, 255));
    d.setZoom(1);
    const QFont font = TarnImageDisplay::overlayFont(size);
    // The family is compared only where DejaVu Sans is installed, so the test runs on machines
    // without it.
    if (QFontDatabase().families().contains(QStringLiteral("DejaVu Sans")))
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
    const QFontMetricsF metrics(font, &d);
    const QPointF anchor(50, 100);
    // The line's bottom sits on the anchor, so the baseline is one descent above it.
    const double baseline = anchor.y() - metrics.descent();
    // The ink of "HH" in baseline coordinates, moved to the anchor's x and the baseline.
    const QRectF ink = metrics.tightBoundingRect(QStringLiteral("HH")).translated(anchor.x(), baseline);

    // Red text on the white image, in widget coordinates so the anchor is a widget point.
    d.addOverDraw_Text("HH", anchor, size, 0, Qt::red, TarnImageDisplay::POS_WIDGET);
    const QImage shot = repaintAndGrab(d);
    // The red text's pixels, and the grey shadow's that stick out of it.
    int textLeft = 1000, textTop = 1000, textRight = -1, textBottom = -1, shadowRight = -1, shadowBottom = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (isRed(c)) {
                textLeft = std::min(textLeft, x);
                textTop = std::min(textTop, y);
                textRight = std::max(textRight, x);
                textBottom = std::max(textBottom, y);
            } else if (qRed(c) < 200 && std::abs(qRed(c) - qGreen(c)) < 30 && std::abs(qGreen(c) - qBlue(c)) < 30) {
                shadowRight = std::max(shadowRight, x);
                shadowBottom = std::max(shadowBottom, y);
            }
        }
    QVERIFY(textRight > 0);
    // Pixel x covers x ... x + 1: an ink edge at e lies in pixel floor(e),
    // or a neighbour where antialiasing leaves it too faint.
    const auto near = [](int pixel, double edge) { return std::abs(pixel - std::floor(edge)) <= 1.0; };
    const QString where = QStringLiteral("text %1,%2 .. %3,%4; font ink %5,%6 .. %7,%8 (%9)")
                              .arg(textLeft).arg(textTop).arg(textRight).arg(textBottom)
                              .arg(ink.left()).arg(ink.top()).arg(ink.right()).arg(ink.bottom())
                              .arg(QFontInfo(font).family());
    QVERIFY2(near(textLeft, ink.left()), qPrintable(where));
    // The last inked pixel starts about one pixel before the ink's right and bottom edges, so
    // these are compared with edge - 1.
    QVERIFY2(near(textRight, ink.right() - 1), qPrintable(where));
    QVERIFY2(near(textTop, ink.top()), qPrintable(where));
    QVERIFY2(near(textBottom, ink.bottom() - 1), qPrintable(where));
    // The shadow is the text moved right and down by `offset` pixels, within one pixel.
    QVERIFY2(std::abs(shadowRight - textRight - offset) <= 1,
             qPrintable(QString("%1 %2").arg(textRight).arg(shadowRight)));
    QVERIFY2(std::abs(shadowBottom - textBottom - offset) <= 1,
             qPrintable(QString("%1 %2").arg(textBottom).arg(shadowBottom)));
}

void TestImageDisplay::newFrameShownWithoutOtherCall()
{
    Probe d;
    openWindow(d, 100, 100);
    // A dark first frame, 10, so the bright second frame is told apart.
    QVERIFY(showGrey(d, 100, 100, 10));
    std::vector<unsigned char> px(100 * 100, 240);
    d.image().setImgBuf(px.data(), 100, 100, 1, false);
    // Only the store is made; the widget must repaint by itself until 240 reaches the screen.
    QTRY_VERIFY_WITH_TIMEOUT(qRed(grabDisplay(d).pixel(50, 50)) == 240, 10000);
}

// A frame stored as standing for a larger picture is laid out, drawn and
// queried at that size; pixel values come from the stored frame.
void TestImageDisplay::frameShownAtLargerSize()
{
    Probe d;
    openWindow(d, 300, 300);
    // 40 x 30: red left half, blue right half, shown as 80 x 60.
    std::vector<unsigned char> px(40 * 30 * 3, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            px[size_t(y * 40 + x) * 3 + (x < 20 ? 0 : 2)] = 255;
    d.image().setImgBuf(px.data(), 40, 30, 3, false, QSize(80, 60));
    QTRY_VERIFY_WITH_TIMEOUT(pixmapIs(d.image(), QSize(40, 30)), 10000);
    // The shown size is 80 x 60 while the pixmap stays 40 x 30.
    QCOMPARE(QSize(d.image().getShownWidth(), d.image().getShownHeight()), QSize(80, 60));

    d.setFitMode(TarnImageDisplay::FIT_WHOLE, false);
    // 300/80 = 3.75 against 300/60 = 5: whole fit takes 3.75.
    QCOMPARE(d.zoom, 300.0 / 80);
    d.updateImagePosition();
    // 80 x 60 at 3.75 is 300 x 225, centred vertically at (300 - 225) / 2 = 37.5.
    QCOMPARE(d.imageRect, QRectF(0, 37.5, 300, 225));
    // 225 / 3.75 = 60 and (150 - 37.5) / 3.75 = 30, in shown coordinates.
    QCOMPARE(d.convPtWidget2Image(QPointF(225, 150), false, false), QPointF(60, 30));

    const QImage shot = repaintAndGrab(d);
    // Widget x 140 is shown x ≈ 37.3, still in the red half; 160 is ≈ 42.7, in the blue half.
    QVERIFY(isRed(shot.pixel(20, 150)));
    QVERIFY(isRed(shot.pixel(140, 150)));
    QVERIFY(qBlue(shot.pixel(160, 150)) > 150 && qRed(shot.pixel(160, 150)) < 80);
    QVERIFY(qBlue(shot.pixel(280, 255)) > 150);
    // y 20 and 280 lie outside 37.5 ... 262.5.
    QCOMPARE(shot.pixel(150, 20), shot.pixel(150, 280));   // background above and below

    QSignalSpy pixel(&d, &TarnImageDisplay::signalPixelInfo);
    sendMove(d, QPoint(225, 150));
    QTRY_VERIFY_WITH_TIMEOUT(!pixel.isEmpty(), 5000);
    QCOMPARE(pixel.last().at(0).toPoint(), QPoint(60, 30));
    // The reported value is that of stored pixel (30, 15), half of the shown point (60, 30): pure
    // blue.
    QCOMPARE(pixel.last().at(1).toUInt(), d.image().getColor(30, 15));
    QCOMPARE(pixel.last().at(1).toUInt(), 0x0000ffu);

    // A store without a shown size is shown at its own size again.
    d.image().setImgBuf(px.data(), 40, 30, 3, false);
    // The earlier shown size is not kept by the next store.
    QCOMPARE(QSize(d.image().getShownWidth(), d.image().getShownHeight()), QSize(40, 30));
}

// A stored frame is drawn once: a second paint of the same picture would
// double what the live picture costs.
void TestImageDisplay::eachFramePaintsOnce()
{
    Probe d;
    openWindow(d, 200, 150);
    QVERIFY(showGrey(d, 64, 48, 0));
    // The wait lets the first frame's repaints pass, so only the 20 new frames are counted.
    QTest::qWait(300);
    const int before = d.paints;
    constexpr int frames = 20;
    std::vector<unsigned char> px(64 * 48);
    for (int n = 1; n <= frames; ++n) {
        // n * 10 gives a different value for each frame, 10 ... 200.
        std::fill(px.begin(), px.end(), static_cast<unsigned char>(n * 10));
        d.image().setImgBuf(px.data(), 64, 48, 1, false);
        QTest::qWait(60);
    }
    QTest::qWait(300);
    const int paints = d.paints - before;
    // Between 10 and 22 paints: frames arriving faster than paints may merge, and a couple of
    // extra paints are allowed.
    QVERIFY2(paints >= frames / 2 && paints <= frames + 2, qPrintable(QString::number(paints)));
}

// Software path: a new frame of the same layout repaints (and so flushes)
// only the pixels the picture covers, not the background beside it. A frame
// that changes the layout, and a resize, repaint the whole widget, or the
// old picture's edges would stay on screen.
void TestImageDisplay::newFramePaintsOnlyThePicture()
{
    Probe d;
    // The paint regions checked here are those of the software path.
    if (d.drawingPath() != TarnImageDisplay::RENDER_SOFTWARE)
        QSKIP("the OpenGL path paints the picture's own window whole");
    openWindow(d, 400, 200);
    QVERIFY(showGrey(d, 100, 100, 10));
    // 100 x 100 in 400 x 200 with a kept whole fit: zoom 2, 200 x 200 at x 100 ... 299.
    d.setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    QTRY_VERIFY_WITH_TIMEOUT(!d.updateTimer.isActive(), 10000);

    // The first paint after `frame` is stored.
    std::vector<unsigned char> px;
    // Stores a w x h frame of one value and returns the region of the first paint after it; a
    // region that can never match when no paint comes.
    auto paintOfFrame = [&](int w, int h, unsigned char value) {
        px.assign(static_cast<size_t>(w) * h, value);
        const int before = d.paintRegions.size();
        d.image().setImgBuf(px.data(), w, h, 1, false);
        if (!QTest::qWaitFor([&] { return d.paintRegions.size() > before; }, 10000))
            return QRegion(QRect(-1, -1, 1, 1));
        return d.paintRegions.at(before);
    };

    // A frame that lays out like the last one painted whole; zoom 2,
    // centred: x 100..299.
    paintOfFrame(100, 100, 40);
    QTRY_VERIFY_WITH_TIMEOUT(!d.updateTimer.isActive(), 10000);
    // Same layout: only the picture's 200 x 200 is painted.
    QCOMPARE(paintOfFrame(100, 100, 80), QRegion(100, 0, 200, 200));
    QCOMPARE(paintOfFrame(100, 100, 120), QRegion(100, 0, 200, 200));
    // The picture's centre shows the last value, 120.
    QTRY_COMPARE_WITH_TIMEOUT(qRed(grabDisplay(d).pixel(200, 100)), 120, 10000);

    // A frame of another size changes the layout (zoom 2.5, x 75..324):
    // the strips the old picture left become background.
    QCOMPARE(paintOfFrame(100, 80, 160), QRegion(d.rect()));
    QTRY_VERIFY_WITH_TIMEOUT(!d.updateTimer.isActive(), 10000);
    QCOMPARE(paintOfFrame(100, 80, 200), QRegion(75, 0, 250, 200));

    // A resize paints the whole widget; the next frame only the picture
    // at its new place (x 125..374).
    const int before = d.paintRegions.size();
    d.resize(500, 200);
    QTRY_COMPARE_WITH_TIMEOUT(d.size(), QSize(500, 200), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(d.paintRegions.size() > before, 10000);
    // A resize paints the whole widget.
    QCOMPARE(d.paintRegions.at(before), QRegion(d.rect()));
    QTRY_VERIFY_WITH_TIMEOUT(!d.updateTimer.isActive(), 10000);
    // 250 wide in 500 is x 125 ... 374.
    QCOMPARE(paintOfFrame(100, 80, 240), QRegion(125, 0, 250, 200));
    QTRY_COMPARE_WITH_TIMEOUT(qRed(grabDisplay(d).pixel(250, 100)), 240, 10000);
    const QImage shot = grabDisplay(d);
    // The columns either side of the picture both show the background.
    QCOMPARE(shot.pixel(50, 100), shot.pixel(450, 100));   // background both sides
}

// Input the window system delivers to the picture's own window reaches the
// display as widget input: a move reports the pixel, two clicks make a
// point selection, a double click resets the view and selects nothing, the
// wheel zooms.
void TestImageDisplay::inputOnThePictureWindow()
{
    Probe d;
    openWindow(d, 640, 480);
    QVERIFY(showGrey(d, 640, 480, 90));
    QWindow* surface = pictureWindow(d);
    QVERIFY(surface);
    // The surface the input goes to has the widget's size, so its points match widget points.
    QCOMPARE(surface->size(), QSize(640, 480));
    d.setZoom(1);
    d.updateImagePosition();

    QSignalSpy pixel(&d, &TarnImageDisplay::signalPixelInfo);
    QTest::mouseMove(surface, QPoint(300, 100));
    QTRY_VERIFY_WITH_TIMEOUT(!pixel.isEmpty(), 5000);
    // At zoom 1 with the 640 x 480 image filling the widget, a move to surface point (300, 100)
    // reports image pixel (300, 100).
    QCOMPARE(pixel.last().at(0).toPoint(), QPoint(300, 100));

    d.setSelMode(TarnImageDisplay::SEL_POINT, Qt::red);
    // Two clicks, each followed by the click delay: the first starts the point selection and the
    // second ends it.
    for (int n = 0; n < 2; ++n) {
        QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(300, 100));
        QTRY_VERIFY_WITH_TIMEOUT(!d.selDelayTimer.isActive(), 5000);
    }
    QVERIFY(d.selRectVisible);
    QVERIFY(d.selIdle);
    // A 20 x 20 box around pixel (300, 100).
    QCOMPARE(d.selRect, QRect(290, 90, 20, 20));

    // Going through SEL_NONE hides the box from the earlier clicks, so the checks after the double
    // click show only what it did.
    d.setSelMode(TarnImageDisplay::SEL_NONE, Qt::red);
    d.setSelMode(TarnImageDisplay::SEL_POINT, Qt::red);
    d.setZoom(3);
    d.pan = QPointF(20, 20);
    // The window-system double click resets zoom and pan as in doubleClickResetsView, and after
    // 400 ms no selection is left.
    QTest::mouseDClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QTest::qWait(400);
    QCOMPARE(d.zoom, 1.0);
    QCOMPARE(d.pan, QPointF(0, 0));
    QVERIFY(!d.selRectVisible);
    QVERIFY(d.selIdle);

    // No QTest helper on a QWindow sends a wheel here, so the event is built and sent to the
    // surface directly; one notch takes zoom 1 to 1.1.
    QWheelEvent wheel(QPointF(320, 240), QPointF(surface->mapToGlobal(QPoint(320, 240))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(surface, &wheel);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(d.zoom - 1.1) < 1e-9, 5000);
}

void TestImageDisplay::destructionWaitsForImageLock()
{
    auto* d = new Probe;
    std::atomic<bool> locked{false};
    std::atomic<bool> released{false};
    // The thread holds the display's image lock for 300 ms and marks `released` just before
    // unlocking.
    QThread* t = QThread::create([&] {
        d->imageLock();
        locked = true;
        QThread::msleep(300);
        released = true;
        d->imageUnlock();
    });
    t->start();
    // The delete must wait until the lock is taken.
    QTRY_VERIFY_WITH_TIMEOUT(locked, 10000);
    // Destruction has to wait for the lock, so when delete returns the thread has already marked
    // `released`.
    delete d;
    QVERIFY(released);
    t->wait();
    delete t;
}

QTEST_MAIN(TestImageDisplay)
#include "tst_imagedisplay.moc"
