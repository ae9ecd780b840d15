// What drawing the live picture in software costs per frame, the way the
// display's software path draws it (BilinearResizer::sample straight into a
// 32-bit image, as into the window's backing store) beside QPainter's raster
// engine drawing the same pixmap scaled (SmoothPixmapTransform where the
// display is smooth). A 640x480 frame shown at twice its size:
//   default fit  - the console's 960x720 picture (bilinear, 1.5x),
//   1:1          - 1280x960, clipped to a 1000x800 display (bilinear, 2x),
//   4x zoom      - 8x, clipped to 1000x800 (nearest).
//
//   bench_rasterdraw [frames]      (needs no display)

#include "BilinearResizer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Case
{
    const char* name;
    QSize display;
    double scale;    // screen pixels per frame pixel
    bool smooth;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    QImage frame(640, 480, QImage::Format_RGB32);
    std::mt19937 rng(3);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb((x + y) & 255, int(rng() & 255), (x * 3) & 255));
    const QPixmap pixmap = QPixmap::fromImage(frame);

    const Case cases[] = {{"default fit 960x720", QSize(960, 720), 1.5, true},
                          {"1:1 (2x), clipped to 1000x800", QSize(1000, 800), 2.0, true},
                          {"4x zoom (8x), clipped to 1000x800", QSize(1000, 800), 8.0, false}};
    std::printf("software picture draw, 640x480 frame, %d frames per case (median ms per frame)\n", frames);
    std::printf("| case | resizer into the image | QPainter (raster engine) |\n|---|---|---|\n");
    for (const Case& c : cases) {
        // The window's backing store: the display sits at (480, 40) in it.
        QImage store(1468 + 20, 872 + 20, QImage::Format_RGB32);
        store.fill(Qt::darkGray);
        const QPoint at(480, 40);
        const QSizeF shown(640 * c.scale, 480 * c.scale);
        const QRectF target(at.x() + (c.display.width() - shown.width()) / 2,
                            at.y() + (c.display.height() - shown.height()) / 2, shown.width(), shown.height());
        const QRect visible = QRect(at, c.display) & target.toAlignedRect();

        BilinearResizer resizer;
        std::vector<double> ours, painter;
        for (int i = 0; i < frames; ++i) {
            QElapsedTimer t;
            t.start();
            const double step = 1.0 / c.scale;
            const BilinearResizer::Axis ax{(visible.left() + 0.5 - target.left()) * step - 0.5, step, visible.width()};
            const BilinearResizer::Axis ay{(visible.top() + 0.5 - target.top()) * step - 0.5, step, visible.height()};
            unsigned char* out = store.bits() + std::size_t(visible.top()) * store.bytesPerLine() + visible.left() * 4;
            resizer.sample(frame.constBits(), 640, 480, std::size_t(frame.bytesPerLine()), out,
                           std::size_t(store.bytesPerLine()), ax, ay, 4,
                           c.smooth ? BilinearResizer::Filter::Bilinear : BilinearResizer::Filter::Nearest);
            ours.push_back(t.nsecsElapsed() / 1e6);

            t.restart();
            QPainter p(&store);
            p.setClipRect(QRect(at, c.display));
            p.setRenderHint(QPainter::SmoothPixmapTransform, c.smooth);
            p.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
            p.end();
            painter.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("| %s | %.2f | %.2f |\n", c.name, median(ours), median(painter));
    }
    return 0;
}
