#include "RasterPicture.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <cmath>

namespace {

bool directFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

// One axis of the draw: destination pixels first ... first + count - 1 of a
// target from `start` of length `length`, sampling a source of `size`
// pixels; mirrored, the source runs the other way.
BilinearResizer::Axis axisFor(int first, int count, double start, double length, int size, bool mirror)
{
    const double step = size / length;
    BilinearResizer::Axis axis;
    // Source position (pixel centres at integers) under the centre of
    // destination pixel `first`.
    axis.first = (first + 0.5 - start) * step - 0.5;
    axis.step = step;
    axis.count = count;
    if (mirror) {
        axis.first = (size - 1) - axis.first;
        axis.step = -step;
    }
    return axis;
}

} // namespace

QRect RasterPicture::coveredPixels(const QRectF& target)
{
    // OpenGL's rule, seen from the screen (its window y runs upwards): a
    // pixel is covered when its centre lies in [left, right) across and in
    // (top, bottom] down, so a centre on an edge belongs to one side only.
    const int x0 = static_cast<int>(std::ceil(target.left() - 0.5));
    const int x1 = static_cast<int>(std::ceil(target.right() - 0.5));
    const int y0 = static_cast<int>(std::floor(target.top() - 0.5)) + 1;
    const int y1 = static_cast<int>(std::floor(target.bottom() - 0.5)) + 1;
    if (x1 <= x0 || y1 <= y0)
        return QRect();
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

bool RasterPicture::draw(QPainter& painter, const QPixmap& pixmap, const QRectF& target, const QRegion& area,
                         bool mirrorX, bool mirrorY)
{
    if (pixmap.isNull() || pixmap.hasAlpha() || target.width() <= 0 || target.height() <= 0)
        return false;
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return false;
    if (painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    // Logical to device coordinates must be a whole-pixel offset (the
    // widget's place in its window's backing store).
    const QTransform toDevice = painter.deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate || toDevice.dx() != std::floor(toDevice.dx())
        || toDevice.dy() != std::floor(toDevice.dy()))
        return false;
    auto* dest = static_cast<QImage*>(engine->paintDevice());
    // The painter detached the image when it began: writing its bits must
    // not copy it now.
    if (!directFormat(dest->format()) || !dest->isDetached())
        return false;
    const QImage source = pixmap.toImage();
    if (!directFormat(source.format()))
        return false;

    const QPoint offset(static_cast<int>(toDevice.dx()), static_cast<int>(toDevice.dy()));
    const QRect covered = coveredPixels(target);
    const QRect deviceRect = dest->rect().translated(-offset);
    unsigned char* bits = dest->bits();
    const std::size_t destStride = static_cast<std::size_t>(dest->bytesPerLine());
    const BilinearResizer::Filter filter = painter.testRenderHint(QPainter::SmoothPixmapTransform)
        ? BilinearResizer::Filter::Bilinear
        : BilinearResizer::Filter::Nearest;
    for (const QRect& part : area) {
        const QRect r = part & covered & deviceRect;
        if (r.isEmpty())
            continue;
        const auto ax = axisFor(r.left(), r.width(), target.left(), target.width(), source.width(), mirrorX);
        const auto ay = axisFor(r.top(), r.height(), target.top(), target.height(), source.height(), mirrorY);
        unsigned char* out = bits + static_cast<std::size_t>(r.top() + offset.y()) * destStride
                           + static_cast<std::size_t>(r.left() + offset.x()) * 4;
        if (!resizer.sample(source.constBits(), source.width(), source.height(),
                            static_cast<std::size_t>(source.bytesPerLine()), out, destStride, ax, ay, 4, filter))
            return false;
    }
    return true;
}
