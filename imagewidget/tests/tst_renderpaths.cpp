// The image display's two ways of drawing against each other, on the same
// frames and under the same X server: the picture on screen at 1:1, at the
// console's default fit and at 4x zoom (within one grey level), overlays,
// selection and cursor outline in the same places, the same pixel reports;
// and how the way is chosen (the renderer strings, the probe, the log line).

#include "RendererChoice.h"
#include "TarnImageDisplay.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <random>
#include <vector>

namespace {

using Path = TarnImageDisplay::RENDER_PATH;

class Probe : public TarnImageDisplay
{
public:
    using TarnImageDisplay::pan;
    using TarnImageDisplay::selDelayTimer;
    using TarnImageDisplay::selLineEnd;
    using TarnImageDisplay::selLineStart;
    using TarnImageDisplay::selLineVisible;
    using TarnImageDisplay::updateImagePosition;
    using TarnImageDisplay::zoom;

    int paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        TarnImageDisplay::paintEvent(e);
        ++paints;
    }
};

// A frame with what scaling gets wrong first: smooth ramps, hard edges of
// every contrast, single-pixel lines and noise, in three channels.
std::vector<unsigned char> testFrame(int w, int h, int channels)
{
    std::vector<unsigned char> px(static_cast<size_t>(w) * h * channels);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                int v;
                if (y < h / 4)
                    v = (x * 255 / std::max(1, w - 1) + c * 60) % 256;       // ramps
                else if (y < h / 2)
                    v = ((x / 4 + y / 4 + c) % 2) ? 255 : 0;                // 4x4 checker
                else if (y < 3 * h / 4)
                    v = (x % 7 == 0 || y % 5 == 0) ? 250 - 40 * c : 20 + 30 * c; // thin lines
                else
                    v = static_cast<int>(rng() % 256);                       // noise
                px[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<unsigned char>(v);
            }
    return px;
}

struct Scene
{
    QSize widget;
    QSize frame;
    int channels = 3;
    QSize shown;            // empty: the frame's own size
    double zoom = 1.0;      // 0: fit the whole picture (the console's default)
    QPointF pan;
    int mirror = 0;
    std::vector<unsigned char> pixels;
    std::function<void(Probe&)> extra;   // overlays, selection, cursor
};

QImage grab(Probe& d)
{
    const QPoint g = d.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, g.x(), g.y(), d.width(), d.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool pixmapIs(TarnImageControl& c, QSize size)
{
    c.lockPixmap();
    const bool ok = c.pixmap()->size() == size;
    c.unlockPixmap();
    return ok;
}

// Shows the scene on a display drawing the given way; the grabbed screen.
QImage showScene(Path path, const Scene& s, std::function<void(Probe&)> afterShot = nullptr)
{
    TarnImageDisplay::setRenderPath(path);
    Probe d;
    if (d.drawingPath() != path) {
        qWarning("display drew the other way");
        return QImage();
    }
    d.move(40, 40);
    d.resize(s.widget);
    d.show();
    if (!QTest::qWaitForWindowExposed(&d))
        return QImage();
    d.image().setImgBuf(s.pixels.data(), s.frame.width(), s.frame.height(), s.channels, false, s.shown);
    if (!QTest::qWaitFor([&] { return pixmapIs(d.image(), s.frame); }, 20000))
        return QImage();
    if (s.zoom > 0)
        d.setZoom(s.zoom);
    else
        d.setFitMode(TarnImageDisplay::FIT_WHOLE, true);
    d.pan = s.pan;
    d.setMirrorFlip(TarnImageDisplay::MIRRORFLIP(s.mirror));
    if (s.extra)
        s.extra(d);
    const int before = d.paints;
    d.update();
    if (!QTest::qWaitFor([&] { return d.paints > before; }, 10000))
        return QImage();
    QTest::qWait(200);
    const QImage shot = grab(d);
    if (afterShot)
        afterShot(d);
    return shot;
}

struct Difference
{
    int worst = 0;
    QPoint where;
    int over = 0;   // pixels differing by more than the tolerance
};

Difference compare(const QImage& a, const QImage& b, int tolerance)
{
    Difference diff;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            if (d > diff.worst) {
                diff.worst = d;
                diff.where = QPoint(x, y);
            }
            if (d > tolerance)
                ++diff.over;
        }
    return diff;
}

} // namespace

class TestRenderPaths : public QObject
{
    Q_OBJECT

private slots:
    void samePicture_data();
    void samePicture();
    void overlaysInTheSamePlaces_data();
    void overlaysInTheSamePlaces();
    void samePixelReports();
    // how the way is chosen
    void rendererStrings_data();
    void rendererStrings();
    void probeChoosesByTheRenderer();
    void choiceLoggedOnce();
};

void TestRenderPaths::samePicture_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pan");
    QTest::addColumn<int>("mirror");
    // The console's frames are shown at twice their size.
    QTest::newRow("1:1, frame shown at twice its size") << QSize(700, 520) << QSize(320, 240) << 3 << QSize(640, 480)
                                                        << 1.0 << QPointF() << 0;
    QTest::newRow("1:1, frame at its own size") << QSize(700, 520) << QSize(640, 480) << 3 << QSize() << 1.0
                                                << QPointF() << 0;
    QTest::newRow("default fit, 640x480 in 960x720") << QSize(960, 720) << QSize(640, 480) << 3 << QSize(1280, 960)
                                                     << 0.0 << QPointF() << 0;
    QTest::newRow("4x zoom, off centre") << QSize(600, 400) << QSize(640, 480) << 3 << QSize(1280, 960) << 4.0
                                         << QPointF(123, -77) << 0;
    QTest::newRow("default fit, mirrored and flipped") << QSize(960, 720) << QSize(640, 480) << 3
                                                       << QSize(1280, 960) << 0.0 << QPointF() << 3;
    QTest::newRow("grey frame, odd zoom, half-pixel place") << QSize(501, 401) << QSize(200, 150) << 1 << QSize()
                                                            << 1.73 << QPointF(0.5, -0.25) << 1;
}

void TestRenderPaths::samePicture()
{
    Scene s;
    QFETCH(QSize, widget);
    QFETCH(QSize, frame);
    QFETCH(int, channels);
    QFETCH(QSize, shown);
    QFETCH(double, zoom);
    QFETCH(QPointF, pan);
    QFETCH(int, mirror);
    s.widget = widget;
    s.frame = frame;
    s.channels = channels;
    s.shown = shown;
    s.zoom = zoom;
    s.pan = pan;
    s.mirror = mirror;
    s.pixels = testFrame(frame.width(), frame.height(), channels);
    const QImage gl = showScene(TarnImageDisplay::RENDER_OPENGL, s);
    const QImage sw = showScene(TarnImageDisplay::RENDER_SOFTWARE, s);
    QVERIFY(!gl.isNull() && !sw.isNull());
    const Difference d = compare(gl, sw, 1);
    if (d.over) {
        gl.save(QStringLiteral("/tmp/renderpaths-gl.png"));
        sw.save(QStringLiteral("/tmp/renderpaths-sw.png"));
    }
    QVERIFY2(d.over == 0, qPrintable(QStringLiteral("%1 pixels differ by more than 1; worst %2 at (%3, %4): "
                                                    "OpenGL %5, software %6")
                                         .arg(d.over)
                                         .arg(d.worst)
                                         .arg(d.where.x())
                                         .arg(d.where.y())
                                         .arg(gl.pixel(d.where), 0, 16)
                                         .arg(sw.pixel(d.where), 0, 16)));
}

namespace {

// Where each overlay colour lies on a shot: the bounding box of the pixels
// of that colour.
struct Colour
{
    const char* name;
    std::function<bool(QRgb)> is;
};

const Colour kColours[] = {
    {"red", [](QRgb c) { return qRed(c) > 170 && qGreen(c) < 70 && qBlue(c) < 70; }},
    {"blue", [](QRgb c) { return qBlue(c) > 170 && qRed(c) < 70 && qGreen(c) < 70; }},
    {"green", [](QRgb c) { return qGreen(c) > 170 && qRed(c) < 70 && qBlue(c) < 70; }},
    {"magenta", [](QRgb c) { return qRed(c) > 170 && qBlue(c) > 170 && qGreen(c) < 70; }},
    {"cyan", [](QRgb c) { return qGreen(c) > 170 && qBlue(c) > 170 && qRed(c) < 70; }},
    {"yellow", [](QRgb c) { return qRed(c) > 170 && qGreen(c) > 170 && qBlue(c) < 70; }},
    {"white", [](QRgb c) { return qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220; }},
};

QRect boxOf(const QImage& shot, const Colour& colour)
{
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (colour.is(shot.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

void TestRenderPaths::overlaysInTheSamePlaces_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("mirror");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<bool>("selLine");
    QTest::newRow("default fit") << 0.0 << 0 << 0.0 << false;
    QTest::newRow("zoom 6, cursor outlined, mirrored") << 6.0 << 1 << 0.0 << false;
    QTest::newRow("rotated 30 degrees") << 1.3 << 0 << 30.0 << false;
    QTest::newRow("default fit, mirrored, selection line") << 0.0 << 1 << 0.0 << true;
}

// Overlays in image and widget coordinates, the selection line and
// rectangle and the outlined cursor pixel, each in a colour of its own over
// a grey picture: each colour covers the same box in both ways of drawing.
// The selection line is always drawn green, so where it is shown the circle
// is drawn white.
void TestRenderPaths::overlaysInTheSamePlaces()
{
    QFETCH(double, zoom);
    QFETCH(int, mirror);
    QFETCH(double, rotation);
    QFETCH(bool, selLine);
    Scene s;
    s.widget = QSize(640, 480);
    s.frame = QSize(160, 120);
    s.channels = 1;
    s.shown = QSize(320, 240);
    s.zoom = zoom;
    s.mirror = mirror;
    s.pixels.assign(160 * 120, 128);
    s.extra = [rotation, selLine](Probe& d) {
        d.setRotate(rotation);
        d.addOverDraw_Rect(QRect(100, 60, 40, 30), Qt::red, Qt::transparent, TarnImageDisplay::POS_IMAGE);
        d.addOverDraw_Line(QPoint(150, 130), QPoint(210, 100), Qt::blue, TarnImageDisplay::POS_IMAGE);
        if (selLine)
            d.addOverDraw_Circle(QPointF(520, 90), 30, Qt::white, QColor(255, 255, 255, 60),
                                 TarnImageDisplay::POS_WIDGET);
        else
            d.addOverDraw_Circle(QPointF(520, 90), 30, Qt::green, QColor(0, 255, 0, 60),
                                 TarnImageDisplay::POS_WIDGET);
        d.addOverDraw_Text("27.5", QPointF(180, 150), 12, Qt::AlignHCenter | Qt::AlignVCenter, Qt::magenta,
                           TarnImageDisplay::POS_IMAGE);
        d.setSelMode(TarnImageDisplay::SEL_RECT, Qt::cyan);
        d.setSel(QRect(120, 100, 50, 25));
        if (selLine) {
            // As two clicks in SEL_LINE leave it (tested in the display's
            // own tests), in picture coordinates.
            d.selLineStart = QPoint(20, 220);
            d.selLineEnd = QPoint(80, 180);
            d.selLineVisible = true;
        }
        // The cursor in the middle: its pixel is outlined from zoom 5 on.
        QMouseEvent move(QEvent::MouseMove, QPointF(330, 250), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&d, &move);
    };
    const QImage gl = showScene(TarnImageDisplay::RENDER_OPENGL, s);
    const QImage sw = showScene(TarnImageDisplay::RENDER_SOFTWARE, s);
    QVERIFY(!gl.isNull() && !sw.isNull());
    int seen = 0;
    for (const Colour& colour : kColours) {
        const QRect a = boxOf(gl, colour);
        const QRect b = boxOf(sw, colour);
        QCOMPARE(a.isEmpty(), b.isEmpty());
        if (a.isEmpty())
            continue;
        ++seen;
        const bool close = std::abs(a.left() - b.left()) <= 1 && std::abs(a.top() - b.top()) <= 1
                        && std::abs(a.right() - b.right()) <= 1 && std::abs(a.bottom() - b.bottom()) <= 1;
        QVERIFY2(close, qPrintable(QStringLiteral("%1: OpenGL %2,%3 %4x%5, software %6,%7 %8x%9")
                                       .arg(QLatin1String(colour.name))
                                       .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                                       .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())));
    }
    // Rectangle, line, circle, text and selection at least; the cursor
    // outline too at zoom 6, and the selection line where it is shown.
    const int expected = 5 + (zoom > 5 ? 1 : 0) + (selLine ? 1 : 0);
    QVERIFY2(seen >= expected, qPrintable(QString::number(seen)));
}

// The pixel under the cursor is reported the same way in both: the shown
// picture's pixel and the stored frame's value under it.
void TestRenderPaths::samePixelReports()
{
    Scene s;
    s.widget = QSize(960, 720);
    s.frame = QSize(64, 48);
    s.channels = 3;
    s.shown = QSize(128, 96);
    s.zoom = 0.0;
    s.pixels.resize(64 * 48 * 3);
    for (int i = 0; i < 64 * 48; ++i) {
        s.pixels[size_t(i) * 3] = static_cast<unsigned char>(i % 64);
        s.pixels[size_t(i) * 3 + 1] = static_cast<unsigned char>(i / 64);
        s.pixels[size_t(i) * 3 + 2] = 0x5a;
    }
    const QList<QPoint> cursor = {{0, 0}, {17, 300}, {480, 360}, {959, 719}, {700, 10}};
    QList<QPair<QPoint, uint>> reports[2];
    int n = 0;
    for (Path path : {TarnImageDisplay::RENDER_OPENGL, TarnImageDisplay::RENDER_SOFTWARE}) {
        auto& got = reports[n++];
        const QImage shot = showScene(path, s, [&](Probe& d) {
            QSignalSpy pixel(&d, &TarnImageDisplay::signalPixelInfo);
            for (const QPoint& p : cursor) {
                pixel.clear();
                QMouseEvent move(QEvent::MouseMove, QPointF(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(&d, &move);
                if (!QTest::qWaitFor([&] { return !pixel.isEmpty(); }, 5000))
                    return;
                got.append({pixel.last().at(0).toPoint(), pixel.last().at(1).toUInt()});
            }
        });
        QVERIFY(!shot.isNull());
        QCOMPARE(got.size(), cursor.size());
    }
    QCOMPARE(reports[0], reports[1]);
    // The middle of the 960 x 720 display is shown pixel (64, 48), stored
    // pixel (32, 24).
    QCOMPARE(reports[1].at(2).first, QPoint(64, 48));
    QCOMPARE(reports[1].at(2).second, 0x20185au);
}

// ---------------------------------------------------------------- the choice

void TestRenderPaths::rendererStrings_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<QString>("renderer");
    QTest::addColumn<int>("path");
    const int autoPath = int(TarnImage::RenderPath::Auto);
    const int gl = int(TarnImage::RenderPath::OpenGL);
    const int soft = int(TarnImage::RenderPath::Software);
    QTest::newRow("llvmpipe") << autoPath << "llvmpipe (LLVM 15.0.6, 256 bits)" << soft;
    QTest::newRow("softpipe") << autoPath << "softpipe" << soft;
    QTest::newRow("classic swrast") << autoPath << "Software Rasterizer" << soft;
    QTest::newRow("swrast by name") << autoPath << "Mesa X11 swrast" << soft;
    QTest::newRow("SwiftShader") << autoPath << "SwiftShader Device (Subzero)" << soft;
    QTest::newRow("Windows generic") << autoPath << "GDI Generic" << soft;
    QTest::newRow("Windows basic driver") << autoPath << "Microsoft Basic Render Driver" << soft;
    QTest::newRow("Intel") << autoPath << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << gl;
    QTest::newRow("AMD, built with LLVM") << autoPath << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49)"
                                          << gl;
    QTest::newRow("NVIDIA") << autoPath << "NVIDIA GeForce GTX 1050/PCIe/SSE2" << gl;
    QTest::newRow("virtual GPU") << autoPath << "virgl (NVIDIA GeForce GTX 1050)" << gl;
    QTest::newRow("VMware") << autoPath << "SVGA3D; build: RELEASE;  LLVM;" << gl;
    QTest::newRow("no renderer") << autoPath << "" << soft;
    QTest::newRow("--render opengl on llvmpipe") << gl << "llvmpipe (LLVM 15.0.6, 256 bits)" << gl;
    QTest::newRow("--render software on a GPU") << soft << "NVIDIA GeForce GTX 1050/PCIe/SSE2" << soft;
    QTest::newRow("--render opengl without a renderer") << gl << "" << gl;
}

void TestRenderPaths::rendererStrings()
{
    QFETCH(int, requested);
    QFETCH(QString, renderer);
    QFETCH(int, path);
    const TarnImage::RendererChoice choice = TarnImage::chooseRenderer(
        TarnImage::RenderPath(requested), renderer, renderer.isEmpty() ? QStringLiteral("no OpenGL context") : QString());
    QCOMPARE(int(choice.path), path);
    QVERIFY(!choice.reason.isEmpty());
    if (requested == int(TarnImage::RenderPath::Auto) && !renderer.isEmpty())
        QVERIFY2(choice.reason.contains(renderer), qPrintable(choice.reason));
}

// Left to itself the display asks the probe helper, and draws as the
// helper's answer says: in software under Xvfb's llvmpipe.
void TestRenderPaths::probeChoosesByTheRenderer()
{
    QProcess helper;
    helper.start(QStringLiteral(TARN_GLPROBE), QStringList());
    QVERIFY(helper.waitForFinished(30000));
    const QString renderer =
        helper.exitCode() == 0 ? QString::fromUtf8(helper.readAllStandardOutput()).trimmed() : QString();
    const auto expected = TarnImage::chooseRenderer(TarnImage::RenderPath::Auto, renderer, QString()).path;

    TarnImageDisplay::setRenderPath(TarnImageDisplay::RENDER_AUTO);
    Probe d;
    // Made at once, drawing in software until the renderer is read.
    QTRY_VERIFY_WITH_TIMEOUT(TarnImageDisplay::renderPathKnown(), 30000);
    QCOMPARE(d.drawingPath(), expected == TarnImage::RenderPath::OpenGL ? TarnImageDisplay::RENDER_OPENGL
                                                                         : TarnImageDisplay::RENDER_SOFTWARE);
    if (renderer.contains(QLatin1String("llvmpipe")))
        QCOMPARE(d.drawingPath(), TarnImageDisplay::RENDER_SOFTWARE);
}

namespace {

QStringList choiceLines;
QtMessageHandler previousHandler = nullptr;

void keepChoiceLines(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QLatin1String("picture drawn")))
        choiceLines << text;
    previousHandler(type, context, text);
}

} // namespace

// The choice is logged once for the whole process, however many displays
// are made; each new choice once more.
void TestRenderPaths::choiceLoggedOnce()
{
    choiceLines.clear();
    previousHandler = qInstallMessageHandler(keepChoiceLines);
    TarnImageDisplay::setRenderPath(TarnImageDisplay::RENDER_SOFTWARE);
    {
        Probe a, b, c;
        QCOMPARE(c.drawingPath(), TarnImageDisplay::RENDER_SOFTWARE);
    }
    const QStringList afterSoftware = choiceLines;
    TarnImageDisplay::setRenderPath(TarnImageDisplay::RENDER_OPENGL);
    {
        Probe a, b;
        QCOMPARE(b.drawingPath(), TarnImageDisplay::RENDER_OPENGL);
    }
    qInstallMessageHandler(previousHandler);
    QCOMPARE(afterSoftware, QStringList{QStringLiteral("picture drawn in software (asked for)")});
    QCOMPARE(choiceLines.size(), 2);
    QCOMPARE(choiceLines.last(), QStringLiteral("picture drawn with OpenGL (asked for)"));
}

QTEST_MAIN(TestRenderPaths)
#include "tst_renderpaths.moc"
