/*
 * Converts rectangles between camera and display pixels. Both public functions check the two
 * sizes, then pass the work to one shared corner-scaling helper; they differ only in the direction
 * of the ratio and in the rounding term.
 */
#include "RoiGeometry.h"

namespace {

bool usable(QSize a, QSize b)
{
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0;
}

// Example: camera left 101 with a 320-wide display of a 640-wide frame gives
// trunc(101*0.5+0.5)=51, and toCameraRect maps 51 back to trunc(51*2)=102.
QRect convert(const QRect &r, double kx, double ky, double roundTerm)
{
    auto conv = [roundTerm](int v, double k) { return static_cast<int>(v * k + roundTerm); };
    const QPoint tl(conv(r.left(), kx), conv(r.top(), ky));
    const QPoint br(conv(r.right(), kx), conv(r.bottom(), ky));
    return QRect(tl, br);
}

} // namespace

QRect toDisplayRect(const QRect &camera, QSize cameraSize, QSize displaySize)
{
    if (!usable(cameraSize, displaySize))
        return camera;
    return convert(camera, double(displaySize.width()) / cameraSize.width(),
                   double(displaySize.height()) / cameraSize.height(), 0.5);
}

QRect toCameraRect(const QRect &display, QSize cameraSize, QSize displaySize)
{
    if (!usable(cameraSize, displaySize))
        return display;
    return convert(display, double(cameraSize.width()) / displaySize.width(),
                   double(cameraSize.height()) / displaySize.height(), 0.0);
}
