/*
 * Shows a TarnImageControl's processed pixmap zoomed, panned, rotated and mirrored, with a
 * selection and overlay items drawn over it. Each display draws either through an OpenGL window (a
 * TarnImageSurface inside a window container) or in software (RasterPicture, falling back to
 * QPainter). A process-wide path is resolved from the requested path and the renderer probe, and a
 * software display switches to OpenGL when the probe answers. Changes only set repaintDue and
 * start the update timer, while finished frames arrive through signalProcessDone and are painted
 * at once. Mouse and paint results set due flags that the emit timer flushes as signals.
 */
#include "TarnImageDisplay.h"

#include "RasterPicture.h"
#include "RendererChoice.h"
#include "RendererProbe.h"
#include "TarnImageSurface.h"

#include <QFont>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRegion>
#include <QResizeEvent>
#include <QTransform>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

Q_DECLARE_LOGGING_CATEGORY(lcImage)

namespace {

// Bounds that applyZoom clamps every wheel zoom to; setZoom takes any value as given.
constexpr double kMinWheelZoom = 0.05;
constexpr double kMaxWheelZoom = 50.0;
constexpr double kCursorOutlineZoom = 5.0;  // above it the pixel under the cursor is outlined
constexpr double kSmoothScalingZoom = 2.5;  // from it on INTERP_AUTO draws hard pixel edges
constexpr int kClickSlop = 5;               // press-to-release distance that makes a drag
constexpr int kClickDelayMs = 200;          // wait for a possible double click
// Shortest gap between two reports of zoom, pixel value, offset/gain and selection
// (timerEmitSignal).
constexpr int kEmitIntervalMs = 100;
// Repaint tick: scheduled changes reach the screen at most about this often.
constexpr int kUpdateIntervalMs = 16;
// Each wheel notch multiplies or divides the zoom by this; wheelEvent stops at 1.0 when a notch
// would cross it.
constexpr double kWheelFactor = 1.1;

// The part of `area` the background must fill under a picture drawn into
// `picture`: all of it under a transparent or rotated picture, else the pixels
// the picture does not cover whole. Filling only these leaves the pixels on
// screen as a fill of the whole area would, without shading the picture's
// area twice on every frame.
QRegion backgroundRegion(const QRect& area, const QRectF& picture, bool opaqueUpright)
{
    if (!opaqueUpright)
        return QRegion(area);
    // The pixels the picture spans whole. For a picture from x = 10.4 to 20.6, ceil gives 11 and
    // floor minus one gives 19, so columns 11 to 19 need no background.
    const QRect covered(QPoint(static_cast<int>(std::ceil(picture.left())), static_cast<int>(std::ceil(picture.top()))),
                        QPoint(static_cast<int>(std::floor(picture.right())) - 1,
                               static_cast<int>(std::floor(picture.bottom())) - 1));
    // A picture narrower or shorter than one whole pixel covers none, so the whole area is filled.
    if (!covered.isValid())
        return QRegion(area);
    return QRegion(area).subtracted(QRegion(covered));
}

QPoint truncated(QPointF p)
{
    // Truncation toward zero, not rounding: 3.9 gives 3 and -0.5 gives 0.
    return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

QPen linePen(QColor color)
{
    QPen pen(Qt::SolidLine);
    // Two pixels wide; every overlay line and outline uses this pen.
    pen.setWidth(2);
    pen.setColor(color);
    return pen;
}

QBrush fillBrush(QColor color)
{
    QBrush brush(Qt::SolidPattern);
    brush.setColor(color);
    return brush;
}

// The process-wide choice of how displays draw (GUI thread).
TarnImageDisplay::RENDER_PATH requestedPath = TarnImageDisplay::RENDER_AUTO;
// renderPath() stores its decision here and returns it from then on, until setRenderPath clears
// it.
TarnImageDisplay::RENDER_PATH resolvedPath = TarnImageDisplay::RENDER_AUTO; // AUTO: not decided yet
bool waitLogged = false; // the wait for the renderer is logged once per choice

TarnImage::RenderPath corePath(TarnImageDisplay::RENDER_PATH path)
{
    switch (path) {
    case TarnImageDisplay::RENDER_OPENGL: return TarnImage::RenderPath::OpenGL;
    case TarnImageDisplay::RENDER_SOFTWARE: return TarnImage::RenderPath::Software;
    // Any other value maps to Auto, as setRenderPath also treats it.
    default: return TarnImage::RenderPath::Auto;
    }
}

} // namespace

void TarnImageDisplay::setRenderPath(RENDER_PATH path)
{
    // Values other than OpenGL or Software count as Auto. Each call forgets the cached decision,
    // so the next renderPath() decides again and logs the new reason.
    requestedPath = path == RENDER_OPENGL || path == RENDER_SOFTWARE ? path : RENDER_AUTO;
    resolvedPath = RENDER_AUTO;
    waitLogged = false;
    // Only Auto needs the probe; RendererProbe::start returns at once if the helper already ran or
    // is running.
    if (requestedPath == RENDER_AUTO) {
        RendererProbe::start();
        // The choice is made (and logged) as soon as the renderer is known,
        // whether or not a display exists by then.
        static bool watched = false;
        // The static flag keeps this to one connection however often the path is set. The lambda
        // resolves and logs the choice when answered() arrives.
        if (!watched)
            QObject::connect(RendererProbe::instance(), &RendererProbe::answered, RendererProbe::instance(),
                             [] { renderPath(); });
        watched = true;
    }
}

bool TarnImageDisplay::renderPathKnown()
{
    // Known once a decision is cached, a path was asked for explicitly, or the probe has finished.
    // Only Auto before the probe's answer is still open.
    return resolvedPath != RENDER_AUTO || requestedPath != RENDER_AUTO || RendererProbe::done();
}

TarnImageDisplay::RENDER_PATH TarnImageDisplay::renderPath()
{
    // A cached decision is returned without being logged again.
    if (resolvedPath != RENDER_AUTO)
        return resolvedPath;
    QString renderer, error;
    if (requestedPath == RENDER_AUTO) {
        RendererProbe::start();
        // Nothing is cached here: every call returns software until the probe is done, and the
        // first call after that decides.
        if (!RendererProbe::done()) {
            // Drawing in software needs nothing from the renderer: the
            // window is up and answers meanwhile.
            if (!waitLogged)
                qCInfo(lcImage).noquote() << "the picture is drawn in software until the OpenGL renderer is read";
            waitLogged = true;
            return RENDER_SOFTWARE;
        }
        renderer = RendererProbe::renderer(&error);
    }
    // For an explicit request, renderer and error stay empty; chooseRenderer does not look at them
    // then.
    const TarnImage::RendererChoice choice = TarnImage::chooseRenderer(corePath(requestedPath), renderer, error);
    // Cached until the next setRenderPath.
    resolvedPath = choice.path == TarnImage::RenderPath::OpenGL ? RENDER_OPENGL : RENDER_SOFTWARE;
    qCInfo(lcImage).noquote() << choice.reason;
    return resolvedPath;
}

TarnImageDisplay::RENDER_PATH TarnImageDisplay::drawingPath() const
{
    // The path this display draws with now. It can differ from renderPath() when the probe's
    // answer has not been adopted yet, or when setRenderPath changed the choice after the display
    // was made.
    return surface ? RENDER_OPENGL : RENDER_SOFTWARE;
}

TarnImageDisplay::TarnImageDisplay(QWidget* parent)
    : QWidget(parent)
    , bgBrush(Qt::darkGray, Qt::SolidPattern)
    , smoothTimer(this)
{
    setAttribute(Qt::WA_MouseTracking, true);
    // Every pixel is painted by paintEvent (software) or lies under the
    // picture's window (OpenGL): nothing behind the widget shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Chosen at construction, possibly only provisionally as software. Nothing here ever removes a
    // surface once it is made.
    if (renderPath() == RENDER_OPENGL) {
        makeSurface();
    } else {
        raster = new RasterPicture;
        // While the probe is still out, the display waits for its answer and may switch to OpenGL
        // then (adoptRenderPath).
        if (!renderPathKnown())
            connect(RendererProbe::instance(), &RendererProbe::answered, this, &TarnImageDisplay::adoptRenderPath);
    }

    connect(&smoothTimer, &QTimer::timeout, this, &TarnImageDisplay::timerSmoothZoom);
    connect(&selDelayTimer, &QTimer::timeout, this, &TarnImageDisplay::timerMouseSelDelay);
    connect(&control, &TarnImageControl::signalProcessDone, this, &TarnImageDisplay::slotProcessDone);
    // Both timers run only while there is something to repaint or to report
    // (scheduleRepaint, scheduleSignals), so an idle or hidden display never
    // wakes the GUI thread.
    connect(&updateTimer, &QTimer::timeout, this, &TarnImageDisplay::timerUpdate);
    // A precise timer, so the 16 ms tick is not coarsened.
    updateTimer.setTimerType(Qt::PreciseTimer);
    updateTimer.setInterval(kUpdateIntervalMs);
    connect(&emitTimer, &QTimer::timeout, this, &TarnImageDisplay::timerEmitSignal);
    emitTimer.setInterval(kEmitIntervalMs);
}

void TarnImageDisplay::makeSurface()
{
    surface = new TarnImageSurface(this);
    // The OpenGL window lives in a child container that covers the whole display; resizeEvent
    // keeps its geometry in step.
    surfaceContainer = QWidget::createWindowContainer(surface, this);
    // Keyboard focus stays on the display rather than moving into the container.
    surfaceContainer->setFocusPolicy(Qt::NoFocus);
    surfaceContainer->setGeometry(rect());
}

void TarnImageDisplay::adoptRenderPath()
{
    // One answer is all a display needs, so the connection is dropped first.
    disconnect(RendererProbe::instance(), &RendererProbe::answered, this, &TarnImageDisplay::adoptRenderPath);
    // The display stays in software when the decision is software or when a surface already
    // exists.
    if (surface || renderPath() != RENDER_OPENGL)
        return;
    // Both ways are used on the GUI thread only, as here.
    makeSurface();
    // A child added to a widget on screen is hidden until shown.
    if (isVisible())
        surfaceContainer->show();
    // The raster picture is dropped only after the surface exists. Clearing paintedAreaKnown stops
    // any partial repaint from relying on the software path's last layout.
    delete raster;
    raster = nullptr;
    paintedAreaKnown = false;
    scheduleRepaint();
}

TarnImageDisplay::~TarnImageDisplay()
{
    // Waits for a user that keeps the display alive while it works on the image.
    imageMutex.lock();
    // Taking and releasing the lock blocks until whoever holds imageLock() releases it.
    imageMutex.unlock();
    // The window (and its OpenGL context) goes first, while everything it
    // paints from is still alive.
    delete surfaceContainer;
    surfaceContainer = nullptr;
    surface = nullptr;
    delete raster;
    raster = nullptr;
    // Frames that finish while the members are being torn down no longer reach slotProcessDone.
    disconnect(&control, &TarnImageControl::signalProcessDone, this, &TarnImageDisplay::slotProcessDone);
    // The display owns every overlay item; both lists are deleted here.
    clearOverDraw(POS_IMAGE);
    clearOverDraw(POS_WIDGET);
}

TarnImageControl& TarnImageDisplay::image()
{
    return control;
}

// ---------------------------------------------------------------- geometry

void TarnImageDisplay::setFitMode(FIT_MODE mode, bool bKeep)
{
    // The mode is kept only with bKeep and a real fit mode. Otherwise it is applied once now, and
    // later paints and resizes do not refit, because applyFitMode ignores FIT_NONE.
    fitMode = (bKeep && mode != FIT_NONE) ? mode : FIT_NONE;
    // Applied through the smooth path even when the mode is not kept.
    applyFitMode(mode, true);
}

void TarnImageDisplay::setZoom(double value)
{
    zoom = value;
    // A new zoom also recentres the picture.
    pan = QPointF(0, 0);
    scheduleRepaint();
}

void TarnImageDisplay::setRotate(double degrees)
{
    rotation = degrees;
    scheduleRepaint();
}

void TarnImageDisplay::setMirrorFlip(MIRRORFLIP mode)
{
    mirrorFlip = mode;
    scheduleRepaint();
}

void TarnImageDisplay::enableMouseZoom(bool enable)
{
    mouseZoomEnabled = enable;
}

void TarnImageDisplay::enableMouseTranslate(bool enable)
{
    mouseTranslateEnabled = enable;
}

void TarnImageDisplay::applyFitMode(FIT_MODE mode, bool bSmooth)
{
    // Fitting uses the size the frame stands for, not the stored frame size.
    const int W = control.getShownWidth();
    const int H = control.getShownHeight();
    if (W < 1 || H < 1 || mode == FIT_NONE)
        return;
    const double ww = width();
    // The height is floored at 1, so a collapsed widget gives no zero divisor in the aspect ratio.
    const double wh = std::max(1, height());
    // Example: an 800x400 widget (ratio 2) is wider than a 640x480 picture (ratio 1.33). FILL then
    // zooms by width, 800/640 = 1.25, and WHOLE by height, 400/480 ≈ 0.83.
    const bool wider = ww / wh > double(W) / H;
    double z = 1.0;
    switch (mode) {
    case FIT_FILL:
        z = wider ? ww / W : wh / H;
        break;
    case FIT_WHOLE:
        z = wider ? wh / H : ww / W;
        break;
    // Any other mode shows the picture at its own size.
    default:
        z = 1.0;
        break;
    }
    if (bSmooth) {
        targetZoom = z;
        targetPan = QPointF(0, 0);
        // The whole difference becomes a single step, so the timerSmoothZoom call below reaches
        // the target in one call and stops.
        zoomStep = z - zoom;
        panStep = -pan;
        timerSmoothZoom();
    } else {
        zoom = z;
        pan = QPointF(0, 0);
    }
}

void TarnImageDisplay::applyZoom(double value, QPoint anchor)
{
    // An animation still under way is finished first, so the anchor is mapped with the zoom and
    // pan it was heading for.
    if (smoothTimer.isActive()) {
        zoom = targetZoom;
        pan = targetPan;
        smoothTimer.stop();
        updateImagePosition();
    }
    // The image point under the cursor, unclipped and unmirrored, mapped at the current zoom.
    const QPointF p = convPtWidget2Image(anchor, true, false);
    const double old = zoom;
    const double limited = std::clamp(value, kMinWheelZoom, kMaxWheelZoom);
    // The new zoom is tried with the old pan to see where that image point lands. The delta is the
    // pan that brings it back under the cursor. The zoom and layout are then restored, and the
    // change goes through timerSmoothZoom.
    zoom = limited;
    updateImagePosition();
    const QPointF a = convPtImage2Widget(p, true, false);
    const QPointF delta = QPointF(anchor) - a;
    zoom = old;
    updateImagePosition();

    targetZoom = limited;
    targetPan = pan + delta;
    zoomStep = targetZoom - old;
    panStep = delta;
    timerSmoothZoom();
}

void TarnImageDisplay::doSmoothZoom(double value, QPointF panTarget)
{
    targetZoom = value;
    targetPan = panTarget;
    // The step is the whole difference, so the move is a single call, as in applyFitMode.
    zoomStep = value - zoom;
    panStep = panTarget - pan;
    timerSmoothZoom();
}

void TarnImageDisplay::timerSmoothZoom()
{
    // The zoom is already past the target in the step's direction, so it snaps to the target and
    // stops without a repaint.
    if ((zoomStep > 0 && zoom - targetZoom > 0) || (zoomStep < 0 && zoom - targetZoom < 0)) {
        zoom = targetZoom;
        pan = targetPan;
        smoothTimer.stop();
        return;
    }
    zoom += zoomStep;
    pan += panStep;
    // Arrived when within 0.01 of the target zoom and within one pixel of the target pan; the
    // target values are then taken exactly.
    if (std::fabs(zoom - targetZoom) < 0.01 && std::fabs(pan.x() - targetPan.x()) < 1.0
        && std::fabs(pan.y() - targetPan.y()) < 1.0) {
        zoom = targetZoom;
        pan = targetPan;
        smoothTimer.stop();
    }
    scheduleRepaint();
}

void TarnImageDisplay::updateImagePosition()
{
    const int W = control.getShownWidth();
    const int H = control.getShownHeight();
    const double ww = width();
    const double wh = height();
    const double sw = W * zoom;
    const double sh = H * zoom;
    const QPointF centre(ww * 0.5 + pan.x(), wh * 0.5 + pan.y());
    // Unrotated, the picture is centred in the widget and then shifted by pan. Example: 200x100 at
    // zoom 2 in a 500x300 widget gives (50, 50, 400, 200) before pan.
    if (rotation == 0.0) {
        imageRect = QRectF((ww - sw) * 0.5 + pan.x(), (wh - sh) * 0.5 + pan.y(), sw, sh);
    } else {
        // Rotated, imageRect becomes the bounding box of the rotated picture, centred on the same
        // point.
        QRectF r = QTransform().rotate(rotation).mapRect(QRectF(-sw * 0.5, -sh * 0.5, sw, sh));
        r.moveCenter(centre);
        imageRect = r;
    }

    // Image overlays follow the image; widget overlays keep their own size.
    const double a = rotation * M_PI / 180.0;
    for (OverDraw* item : qAsConst(imageOverlays)) {
        if (item->type != OverDraw_Image::TypeCode)
            continue;
        auto* img = static_cast<OverDraw_Image*>(item);
        if (!img->imageSource)
            continue;
        const double isw = img->imageSource->getShownWidth() * zoom;
        const double ish = img->imageSource->getShownHeight() * zoom;
        // Offset of the overlay's position from the main picture's centre in image pixels. W / 2
        // is integer division, so W = 5 gives 2.
        const double dx = img->pos.x() - W / 2;
        const double dy = img->pos.y() - H / 2;
        if (rotation == 0.0) {
            // The overlay is centred on the main picture's centre plus the zoomed offset.
            img->rect = QRectF(dx * zoom + pan.x() + (ww - isw) * 0.5, dy * zoom + pan.y() + (wh - ish) * 0.5, isw,
                               ish);
        } else {
            QRectF r = QTransform().rotate(rotation).mapRect(QRectF(-isw * 0.5, -ish * 0.5, isw, ish));
            // The offset is turned by the plain 2-D rotation matrix, so the overlay keeps its
            // place on the rotated picture.
            r.moveCenter(QPointF(centre.x() + zoom * (std::cos(a) * dx - std::sin(a) * dy),
                                 centre.y() + zoom * (std::sin(a) * dx + std::cos(a) * dy)));
            img->rect = r;
        }
    }
    for (OverDraw* item : qAsConst(widgetOverlays)) {
        if (item->type != OverDraw_Image::TypeCode)
            continue;
        auto* img = static_cast<OverDraw_Image*>(item);
        if (!img->imageSource)
            continue;
        const double cw = img->imageSource->getShownWidth();
        const double ch = img->imageSource->getShownHeight();
        // Widget overlays are centred on their position at the source's own shown size, without
        // zoom.
        img->rect = QRectF(img->pos.x() - cw * 0.5, img->pos.y() - ch * 0.5, cw, ch);
    }
}

QPointF TarnImageDisplay::convPtImage2Widget(QPointF pt, bool bNoClip, bool bMirror)
{
    const int W = control.getShownWidth();
    const int H = control.getShownHeight();
    // Mirroring reflects about the last pixel index: with W = 100, x = 0 becomes 99.
    if (bMirror) {
        if (mirrorFlip == MF_MIRROR || mirrorFlip == MF_BOTH)
            pt.setX((W - 1) - pt.x());
        if (mirrorFlip == MF_FLIP || mirrorFlip == MF_BOTH)
            pt.setY((H - 1) - pt.y());
    }
    QPointF result;
    if (rotation == 0.0) {
        // Depends on imageRect from the last updateImagePosition(); callers refresh the layout
        // first when zoom or pan may have changed.
        result = pt * zoom + imageRect.topLeft();
    } else {
        // Rotated points go about the picture's centre (integer W / 2, H / 2) and the widget's
        // centre plus pan, matching updateImagePosition.
        const QPointF q = (pt - QPointF(W / 2, H / 2)) * zoom;
        result = QTransform().rotate(rotation).map(q) + QPointF(width() * 0.5 + pan.x(), height() * 0.5 + pan.y());
    }
    if (!bNoClip) {
        // Clipping keeps the point on the widget's pixels, and at 0 for an empty widget.
        result.setX(std::clamp(result.x(), 0.0, double(std::max(0, width() - 1))));
        result.setY(std::clamp(result.y(), 0.0, double(std::max(0, height() - 1))));
    }
    return result;
}

QPointF TarnImageDisplay::convPtWidget2Image(QPointF pt, bool bNoClip, bool bMirror)
{
    const int W = control.getShownWidth();
    const int H = control.getShownHeight();
    QPointF result;
    // The zero-zoom check guards both branches below, since each divides by zoom.
    if (zoom == 0.0) {
        // A zero zoom shrinks the image to its centre point; every widget point
        // maps there instead of dividing by zero.
        result = QPointF(W / 2, H / 2);
    } else if (rotation == 0.0) {
        result = (pt - imageRect.topLeft()) / zoom;
    } else {
        const QPointF q = pt - QPointF(width() * 0.5 + pan.x(), height() * 0.5 + pan.y());
        // Inverse of the rotated branch of convPtImage2Widget: undo the shift, rotate back, then
        // unscale.
        result = QTransform().rotate(-rotation).map(q) / zoom + QPointF(W / 2, H / 2);
    }
    // Mirroring is applied after the mapping, so the result indexes the frame as stored rather
    // than as shown.
    if (bMirror) {
        if (mirrorFlip == MF_MIRROR || mirrorFlip == MF_BOTH)
            result.setX((W - 1) - result.x());
        if (mirrorFlip == MF_FLIP || mirrorFlip == MF_BOTH)
            result.setY((H - 1) - result.y());
    }
    if (!bNoClip) {
        result.setX(std::clamp(result.x(), 0.0, double(std::max(0, W - 1))));
        result.setY(std::clamp(result.y(), 0.0, double(std::max(0, H - 1))));
    }
    return result;
}

// ---------------------------------------------------------------- overlays

namespace {

template <typename T>
T* appendOverlay(T* item, TarnImageDisplay::OVERDRAW_POSITION position, QVector<OverDraw*>& imageList,
                 QVector<OverDraw*>& widgetList)
{
    // Each item starts opaque, with the type code that paintEvent and eraseOverDraw switch on.
    // From here the display owns it.
    item->type = T::TypeCode;
    item->opacity = 1.0;
    if (position == TarnImageDisplay::POS_WIDGET)
        widgetList.append(item);
    else
        imageList.append(item);
    return item;
}

} // namespace

OverDraw_Line* TarnImageDisplay::addOverDraw_Line(QPoint pt1, QPoint pt2, QColor color, OVERDRAW_POSITION position)
{
    auto* item = new OverDraw_Line;
    item->pt1 = pt1;
    item->pt2 = pt2;
    item->color = color;
    QMutexLocker lock(&overlayMutex);
    return appendOverlay(item, position, imageOverlays, widgetOverlays);
}

OverDraw_Rect* TarnImageDisplay::addOverDraw_Rect(QRect rect, QColor lineColor, QColor fillColor,
                                                  OVERDRAW_POSITION position)
{
    auto* item = new OverDraw_Rect;
    item->rect = rect;
    item->lineColor = lineColor;
    item->fillColor = fillColor;
    QMutexLocker lock(&overlayMutex);
    return appendOverlay(item, position, imageOverlays, widgetOverlays);
}

OverDraw_Circle* TarnImageDisplay::addOverDraw_Circle(QPointF center, double radius, QColor lineColor,
                                                      QColor fillColor, OVERDRAW_POSITION position)
{
    auto* item = new OverDraw_Circle;
    item->center = center;
    item->radius = radius;
    item->lineColor = lineColor;
    item->fillColor = fillColor;
    QMutexLocker lock(&overlayMutex);
    return appendOverlay(item, position, imageOverlays, widgetOverlays);
}

OverDraw_Image* TarnImageDisplay::addOverDraw_Image(TarnImageControl* imageSource, QPointF pos,
                                                    OVERDRAW_POSITION position)
{
    if (!imageSource)
        return nullptr;
    auto* item = new OverDraw_Image;
    item->imageSource = imageSource;
    item->pos = pos;
    // The display repaints whenever the source finishes a frame; eraseOverDraw breaks this
    // connection.
    connect(imageSource, &TarnImageControl::signalProcessDone, this, &TarnImageDisplay::slotProcessDone);
    QMutexLocker lock(&overlayMutex);
    return appendOverlay(item, position, imageOverlays, widgetOverlays);
}

OverDraw_Text* TarnImageDisplay::addOverDraw_Text(QString text, QPointF pos, int size, int flags, QColor color,
                                                  OVERDRAW_POSITION position)
{
    auto* item = new OverDraw_Text;
    item->text = text;
    item->pos = pos;
    item->size = size;
    item->flags = flags;
    item->color = color;
    QMutexLocker lock(&overlayMutex);
    return appendOverlay(item, position, imageOverlays, widgetOverlays);
}

bool TarnImageDisplay::eraseOverDraw(OverDraw* item)
{
    QMutexLocker lock(&overlayMutex);
    // Both lists are searched, and the item is deleted only if found. A pointer that is in neither
    // list returns false and is left alone.
    for (QVector<OverDraw*>* list : {&widgetOverlays, &imageOverlays}) {
        const int index = list->indexOf(item);
        if (index < 0)
            continue;
        if (item->type == OverDraw_Image::TypeCode) {
            auto* img = static_cast<OverDraw_Image*>(item);
            if (img->imageSource)
                disconnect(img->imageSource, &TarnImageControl::signalProcessDone, this,
                           &TarnImageDisplay::slotProcessDone);
        }
        delete item;
        list->remove(index);
        return true;
    }
    return false;
}

void TarnImageDisplay::clearOverDraw(OVERDRAW_POSITION position)
{
    QMutexLocker lock(&overlayMutex);
    QVector<OverDraw*>& list = position == POS_WIDGET ? widgetOverlays : imageOverlays;
    qDeleteAll(list);
    list.clear();
}

// ---------------------------------------------------------------- selection and mouse

void TarnImageDisplay::setSelMode(SELECT_MODE mode, QColor color)
{
    selMode = mode;
    selColor = color;
    // Each mode change starts idle: the next click begins a new selection.
    selIdle = true;
    scheduleRepaint();
    if (mode == SEL_NONE)
        selRectVisible = false;
}

void TarnImageDisplay::setSel(QRect rect)
{
    selRectVisible = true;
    // The repaint is only scheduled, so selRect set just after it still reaches the paint.
    scheduleRepaint();
    selRect = rect;
}

void TarnImageDisplay::applySel()
{
    const int W = control.getShownWidth();
    const int H = control.getShownHeight();
    // The point-selection box is capped at the picture's size.
    const int w = std::min(boxSize.width(), W);
    const int h = std::min(boxSize.height(), H);
    switch (selMode) {
    case SEL_POINT: {
        // The box is centred on the click and pushed inside the picture. With W = 100 and w = 20,
        // a click at x = 95 gives 85 > 80, so left = 80; a click at x = 5 gives -5, so left = 0.
        const int left = clickEnd.x() - w / 2 > W - w ? W - w : std::max(clickEnd.x() - w / 2, 0);
        const int top = clickEnd.y() - h / 2 > H - h ? H - h : std::max(clickEnd.y() - h / 2, 0);
        selRect = QRect(left, top, w, h);
        break;
    }
    case SEL_RECT:
        // The rectangle spans both corners whichever way the selection went.
        selRect = QRect(QPoint(std::min(clickStart.x(), clickEnd.x()), std::min(clickStart.y(), clickEnd.y())),
                        QPoint(std::max(clickStart.x(), clickEnd.x()), std::max(clickStart.y(), clickEnd.y())));
        break;
    case SEL_HLINE:
        // Horizontal and vertical lines span the whole picture, from 0 to W (or H).
        selLineStart = QPoint(0, clickEnd.y());
        selLineEnd = QPoint(W, clickEnd.y());
        break;
    case SEL_VLINE:
        selLineStart = QPoint(clickEnd.x(), 0);
        selLineEnd = QPoint(clickEnd.x(), H);
        break;
    case SEL_LINE:
        selLineStart = clickStart;
        selLineEnd = clickEnd;
        break;
    default:
        break;
    }
}

void TarnImageDisplay::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->pos();
    if (e->button() == Qt::LeftButton) {
        lastMousePos = p;
        pressPos = p;
        leftDown = true;
    } else if (e->button() == Qt::RightButton) {
        selRectVisible = false;
        selLineVisible = false;
        selIdle = true;
        scheduleRepaint();
    }
}

void TarnImageDisplay::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->pos();
    bool moved = false;
    if (leftDown) {
        // While the left button is down, the picture pans by the cursor's movement since the last
        // event.
        if (mouseTranslateEnabled && p != lastMousePos) {
            moved = true;
            pan += QPointF(p - lastMousePos);
        }
        lastMousePos = p;
    }
    mousePos = p;
    if ((selRectVisible || selLineVisible) && selMode != SEL_NONE) {
        // During a selection, with no click waiting, the free end follows the cursor.
        if (!selIdle && !selDelayTimer.isActive()) {
            updateImagePosition();
            clickEnd = truncated(convPtWidget2Image(p, false, true));
            applySel();
        }
        scheduleRepaint();
        pixelDue = true;
        scheduleSignals();
        return;
    }
    // Otherwise a repaint is needed only when the cursor outline is shown or the picture moved.
    if (zoom > kCursorOutlineZoom || moved)
        scheduleRepaint();
    pixelDue = true;
    scheduleSignals();
}

void TarnImageDisplay::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && leftDown) {
        releasePos = e->pos();
        leftDown = false;
        // A single click is handled kClickDelayMs later, so a double click can cancel it
        // (mouseDoubleClickEvent stops this timer).
        selDelayTimer.start(kClickDelayMs);
    }
}

void TarnImageDisplay::mouseDoubleClickEvent(QMouseEvent* e)
{
    selDelayTimer.stop();
    if (e->button() == Qt::LeftButton) {
        // A double click returns to 1:1 only without a kept fit mode; a kept fit is applied again
        // on the next paint.
        if (fitMode == FIT_NONE)
            zoom = 1.0;
        pan = QPointF(0, 0);
    }
    scheduleRepaint();
}

void TarnImageDisplay::wheelEvent(QWheelEvent* e)
{
    const QPoint p = truncated(e->position());
    mousePos = p;
    if (mouseZoomEnabled) {
        double z;
        if (e->angleDelta().y() < 0) {
            z = zoom / kWheelFactor;
            // Stepping down from above 1.0 stops at 1.0 exactly: zoom 1.05 / 1.1 ≈ 0.95 becomes
            // 1.0.
            if (z < 1.0 && 1.0 < zoom)
                z = 1.0;
        } else {
            z = zoom * kWheelFactor;
            if (zoom < 1.0 && 1.0 < z)
                z = 1.0;
        }
        applyZoom(z, p);
    }
    pixelDue = true;
    scheduleSignals();
}

void TarnImageDisplay::timerMouseSelDelay()
{
    selDelayTimer.stop();
    // A press and release 5 or more pixels apart on either axis was a drag, not a click.
    if (std::abs(pressPos.x() - releasePos.x()) >= kClickSlop || std::abs(pressPos.y() - releasePos.y()) >= kClickSlop)
        return;
    if (selMode == SEL_NONE) {
        scheduleRepaint();
        return;
    }
    // By enum order, modes from SEL_HLINE on are lines and the ones before are point or rectangle.
    if (selMode >= SEL_HLINE)
        selLineVisible = true;
    else
        selRectVisible = true;
    // Clicks toggle: the first starts a selection at the click point, and the second ends it there
    // and computes it.
    selIdle = !selIdle;
    updateImagePosition();
    const QPoint q = truncated(convPtWidget2Image(releasePos, false, true));
    clickEnd = q;
    if (selIdle) {
        applySel();
    } else {
        clickStart = q;
    }
    scheduleRepaint();
}

void TarnImageDisplay::scheduleSignals()
{
    if (!emitTimer.isActive())
        emitTimer.start();
}

void TarnImageDisplay::timerEmitSignal()
{
    if (!(zoomDue || pixelDue || offsetGainDue || selRectDue || selLineDue)) {
        // Nothing was reported for a whole period: rest until the next report.
        emitTimer.stop();
        return;
    }
    if (zoomDue) {
        zoomDue = false;
        emit signalZoom(zoom);
    }
    if (pixelDue) {
        pixelDue = false;
        // Zoom or pan may have changed since the last paint.
        updateImagePosition();
        // The point is clipped and mirrored, so it names a pixel of the picture as stored.
        const QPoint pt = truncated(convPtWidget2Image(mousePos, false, true));
        // The value is the stored frame's pixel under that point of the shown
        // picture (the same pixel when the frame is shown at its own size).
        const int sw = std::max(1, control.getShownWidth());
        const int sh = std::max(1, control.getShownHeight());
        // Scaled from the shown size to the stored size: a 1000-wide shown picture of a 500-wide
        // frame maps x = 999 to 499. qint64 keeps the product from overflowing.
        const int fx = static_cast<int>(qint64(pt.x()) * control.getImgWidth() / sw);
        const int fy = static_cast<int>(qint64(pt.y()) * control.getImgHeight() / sh);
        emit signalPixelInfo(pt, control.getColor(fx, fy));
    }
    if (offsetGainDue) {
        offsetGainDue = false;
        emit signalOffsetGain(control.getOffset(), control.getGain());
    }
    if (selRectDue) {
        selRectDue = false;
        emit signalSelRect(selRect);
    }
    if (selLineDue) {
        selLineDue = false;
        emit signalSelLine(selLineStart, selLineEnd);
    }
}

// ---------------------------------------------------------------- painting

void TarnImageDisplay::setInterpolationMode(INTERPOLATION_MODE mode)
{
    interpolation = mode;
    scheduleRepaint();
}

void TarnImageDisplay::setBGPattern(QImage pattern)
{
    // Only the brush changes; no repaint is scheduled here.
    bgBrush.setTextureImage(pattern);
}

void TarnImageDisplay::imageLock()
{
    imageMutex.lock();
}

void TarnImageDisplay::imageUnlock()
{
    imageMutex.unlock();
}

void TarnImageDisplay::scheduleRepaint()
{
    // Requests are coalesced: any number of them within one tick give one repaint.
    repaintDue = true;
    if (!updateTimer.isActive())
        updateTimer.start();
}

void TarnImageDisplay::repaintSurface()
{
    // OpenGL displays repaint their window; software displays go through QWidget::update.
    if (surface)
        surface->update();
    else
        update();
}

bool TarnImageDisplay::event(QEvent* e)
{
    // OpenGL path: whatever asks the widget to paint (update(), exposure)
    // gets a paint of the picture's window; the widget's own area lies under
    // that window.
    if (e->type() == QEvent::Paint && surface) {
        repaintSurface();
        return true;
    }
    return QWidget::event(e);
}

void TarnImageDisplay::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The OpenGL window keeps covering the whole widget.
    if (surfaceContainer)
        surfaceContainer->setGeometry(rect());
}

void TarnImageDisplay::timerUpdate()
{
    if (repaintDue) {
        repaintDue = false;
        repaintSurface();
    } else {
        // A whole period without a request: rest until the next one.
        updateTimer.stop();
    }
}

void TarnImageDisplay::slotProcessDone()
{
    // A new picture is drawn at once rather than at the window's next update
    // tick: it reaches the screen a few milliseconds sooner.
    if (surface) {
        // The immediate paint covers pending changes as well, so none is left due.
        repaintDue = false;
        surface->paintNow();
        return;
    }
    // Whether the frame is this display's own or an overlay source's decides whether a partial
    // repaint can do.
    paintNewPicture(sender() == &control);
}

QRect TarnImageDisplay::pictureArea() const
{
    // The pixels whose centres lie in the picture, limited to the widget.
    return RasterPicture::coveredPixels(imageRect) & rect();
}

void TarnImageDisplay::paintNewPicture(bool ownFrame)
{
    // A change already scheduled may have moved the layout or the overlays, so the whole widget is
    // then painted.
    const bool otherChanges = repaintDue;
    repaintDue = false;
    // A hidden display skips the frame; the pending flag is cleared all the same.
    if (!isVisible())
        return;
    if (ownFrame && !otherChanges) {
        // A frame of the display's own picture changes only the pixels the
        // picture covers (overlays and selection on it are painted again
        // with it), as long as the layout stays as it was last painted.
        applyFitMode(fitMode, false);
        updateImagePosition();
        const QRect area = pictureArea();
        // The covered area matches the last full paint, so only that area is repainted; an empty
        // area needs nothing.
        if (paintedAreaKnown && area == paintedPictureArea) {
            if (!area.isEmpty())
                repaint(area);
            return;
        }
    }
    repaint();
}

void TarnImageDisplay::initializeGL()
{
    initializeOpenGLFunctions();
    // Clears to transparent black.
    glClearColor(0, 0, 0, 0);
    glEnable(GL_DEPTH_TEST);
}

void TarnImageDisplay::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT);
}

void TarnImageDisplay::paintEvent(QPaintEvent* e)
{
    QPainter painter;
    if (surface) {
        // Only the picture's window is painted on; see event().
        if (!surface->painting() || !painter.begin(surface))
            return;
    } else if (!painter.begin(this)) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    // INTERP_AUTO smooths below 2.5x and shows hard pixel edges from there up.
    const bool smooth = interpolation == INTERP_SMOOTH || (interpolation == INTERP_AUTO && zoom < kSmoothScalingZoom);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);

    // Fit and layout are refreshed on every paint, so resizes and new shown sizes take effect
    // here.
    applyFitMode(fitMode, false);
    updateImagePosition();

    const QRect r = e->rect();
    const bool alpha = control.hasAlpha();
    // The background is painted only when the picture may not cover the whole rectangle: it has
    // transparency, or one of its edges lies inside the rectangle.
    if (alpha || imageRect.left() > r.left() || r.right() > imageRect.right() || imageRect.top() > r.top()
        || r.bottom() > imageRect.bottom()) {
        control.lockPixmap();
        const bool picture = !control.pixmap()->isNull();
        control.unlockPixmap();
        // With no picture, or with transparency or rotation, the whole rectangle is filled.
        const QRegion background = backgroundRegion(r, imageRect, picture && !alpha && rotation == 0.0);
        for (const QRect& part : background)
            painter.fillRect(part, bgBrush);
    }

    control.lockPixmap();
    // The software path writes the frame into the backing store itself;
    // what it does not take (a rotation, transparent pixels, a painter on
    // another device) the painter draws, as in the OpenGL path.
    const bool mirrorX = mirrorFlip == MF_MIRROR || mirrorFlip == MF_BOTH;
    const bool mirrorY = mirrorFlip == MF_FLIP || mirrorFlip == MF_BOTH;
    // The raster path is skipped under rotation. draw() also declines cases it cannot write
    // directly, and drawImage then draws with the painter.
    if (!raster || rotation != 0.0
        || !raster->draw(painter, *control.pixmap(), imageRect, e->region(), mirrorX, mirrorY))
        drawImage(&painter, control.pixmap(), imageRect, true);
    control.unlockPixmap();
    if (raster) {
        // What the screen now shows of the layout: a paint of the whole
        // widget records it; a partial paint of another layout leaves the
        // screen mixed, so the next frame paints everything.
        const QRect area = pictureArea();
        // The paint covered the whole widget, so the layout now on screen is known.
        if ((QRegion(rect()) - e->region()).isEmpty()) {
            paintedPictureArea = area;
            paintedAreaKnown = true;
        } else if (area != paintedPictureArea) {
            paintedAreaKnown = false;
        }
    }

    // Above 5x, the pixel under the cursor gets a yellow outline while the cursor is inside the
    // widget.
    if (zoom > kCursorOutlineZoom && mousePos.x() >= 0 && mousePos.x() < width() && mousePos.y() >= 0
        && mousePos.y() < height()) {
        const QPoint q = truncated(convPtWidget2Image(mousePos, false, true));
        drawRect(&painter, QRectF(q.x(), q.y(), 1, 1), QColor(255, 255, 0, 192), QColor(Qt::transparent), POS_IMAGE);
    }

    const int W = control.getShownWidth();
    const int H = control.getShownHeight();
    // The selection is drawn only where it meets the picture, and drawing it queues signalSelRect.
    if (selRectVisible && selRect.intersects(QRect(0, 0, W - 1, H - 1))) {
        drawRect(&painter, QRectF(selRect), selColor, QColor(Qt::transparent), POS_IMAGE);
        selRectDue = true;
    }
    if (selLineVisible) {
        QPointF pts[2] = {selLineStart, selLineEnd};
        drawLine(&painter, pts, QColor(0, 255, 0, 192), POS_IMAGE);
    }

    {
        QMutexLocker lock(&overlayMutex);
        // Image overlays come first and widget overlays over them; each item sets its own opacity.
        for (int pass = 0; pass < 2; ++pass) {
            const QVector<OverDraw*>& list = pass == 0 ? imageOverlays : widgetOverlays;
            const OVERDRAW_POSITION position = pass == 0 ? POS_IMAGE : POS_WIDGET;
            for (OverDraw* item : list) {
                painter.setOpacity(item->opacity);
                switch (item->type) {
                case OverDraw_Line::TypeCode: {
                    auto* line = static_cast<OverDraw_Line*>(item);
                    QPointF pts[2] = {line->pt1, line->pt2};
                    drawLine(&painter, pts, line->color, position);
                    break;
                }
                case OverDraw_Rect::TypeCode: {
                    auto* rect = static_cast<OverDraw_Rect*>(item);
                    drawRect(&painter, QRectF(rect->rect), rect->lineColor, rect->fillColor, position);
                    break;
                }
                case OverDraw_Circle::TypeCode: {
                    auto* circle = static_cast<OverDraw_Circle*>(item);
                    drawCircle(&painter, circle->center, circle->radius, circle->lineColor, circle->fillColor,
                               position);
                    break;
                }
                case OverDraw_Image::TypeCode: {
                    auto* img = static_cast<OverDraw_Image*>(item);
                    if (img->imageSource) {
                        // The source's pixmap is locked while it is drawn, because its worker
                        // swaps it under the same lock.
                        img->imageSource->lockPixmap();
                        drawImage(&painter, img->imageSource->pixmap(), img->rect, position == POS_IMAGE);
                        img->imageSource->unlockPixmap();
                    }
                    break;
                }
                case OverDraw_Text::TypeCode: {
                    auto* text = static_cast<OverDraw_Text*>(item);
                    drawText(&painter, text->text, text->pos, text->size, text->flags, text->color, position);
                    break;
                }
                default:
                    break;
                }
            }
        }
    }

    painter.end();
    // Each paint queues zoom and offset/gain reports for the emit timer.
    zoomDue = true;
    offsetGainDue = true;
    scheduleSignals();
}

void TarnImageDisplay::drawLine(QPainter* painter, QPointF* pts, QColor color, OVERDRAW_POSITION position)
{
    QPointF a = pts[0];
    QPointF b = pts[1];
    if (position != POS_WIDGET) {
        // Image points are pixel indices; +0.5 runs the line through pixel centres.
        a = convPtImage2Widget(a + QPointF(0.5, 0.5), true, true);
        b = convPtImage2Widget(b + QPointF(0.5, 0.5), true, true);
    }
    const QPointF shadowOffset(1.0, 1.0);
    // A faint shadow one pixel down and right is drawn under the line.
    QLineF shadow(a + shadowOffset, b + shadowOffset);
    painter->setPen(linePen(QColor(0, 0, 0, 32)));
    painter->drawLines(&shadow, 1);
    painter->setPen(linePen(color));
    painter->drawLine(QLineF(a, b));
    // Every line drawn, whether selection or overlay, queues signalSelLine.
    selLineDue = true;
}

void TarnImageDisplay::drawRect(QPainter* painter, QRectF rect, QColor lineColor, QColor fillColor,
                                OVERDRAW_POSITION position)
{
    QPointF corners[4] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
    QRectF drawn = rect;
    if (position != POS_WIDGET) {
        for (QPointF& c : corners)
            c = convPtImage2Widget(c, true, true);
        // Unrotated, opposite corners give the rectangle on screen, normalized in case mirroring
        // swapped them.
        drawn = QRectF(corners[0], corners[2]).normalized();
    }
    painter->setPen(linePen(lineColor));
    painter->setBrush(fillBrush(fillColor));
    // A rotated image rectangle is drawn as four lines through its mapped corners, with no fill.
    if (rotation != 0.0 && position != POS_WIDGET) {
        const QLineF lines[4] = {QLineF(corners[0], corners[1]), QLineF(corners[1], corners[2]),
                                 QLineF(corners[2], corners[3]), QLineF(corners[3], corners[0])};
        painter->drawLines(lines, 4);
    } else {
        painter->drawRects(&drawn, 1);
    }
}

void TarnImageDisplay::drawCircle(QPainter* painter, QPointF center, double radius, QColor lineColor,
                                  QColor fillColor, OVERDRAW_POSITION position)
{
    if (position != POS_WIDGET) {
        center = convPtImage2Widget(center, true, true);
        // The radius is zoomed with the picture.
        radius *= zoom;
    }
    painter->setPen(linePen(lineColor));
    painter->setBrush(fillBrush(fillColor));
    painter->drawEllipse(center, radius, radius);
}

QFont TarnImageDisplay::overlayFont(int pointSize)
{
    // A family named outright, which the package depends on: a family
    // fontconfig picks by likeness (as it does for "Arial") differs from
    // machine to machine, and so would the text's shape and place.
    QFont font(QStringLiteral("DejaVu Sans"), pointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void TarnImageDisplay::drawText(QPainter* painter, QString text, QPointF pos, int size, int flags, QColor color,
                                OVERDRAW_POSITION position)
{
    if (position != POS_WIDGET)
        pos = convPtImage2Widget(pos, true, true);
    painter->setFont(overlayFont(size));

    // The text is laid out in a 32767-pixel square placed so that pos is its left, centre or right
    // edge (and its top, centre or bottom). The alignment flags then put the text against pos.
    constexpr double kExtent = 32767.0;
    constexpr double kHalf = 16383.5;
    double left = pos.x();
    if (flags & Qt::AlignHCenter)
        left = pos.x() - kHalf;
    else if (flags & Qt::AlignRight)
        left = pos.x() - kExtent;
    double top;
    if (flags & Qt::AlignVCenter) {
        top = pos.y() - kHalf;
    } else if (flags & Qt::AlignTop) {
        top = pos.y();
    } else {
        top = pos.y() - kExtent;
        // With no vertical flag the text is bottom-aligned, so it sits above pos.
        flags |= Qt::AlignBottom;
    }
    const QRectF layout(left, top, kExtent, kExtent);
    // The shadow offset grows with size: size 30 gives 3 px, and anything below 10 stays at 1 px.
    const double d = std::max(1.0, size / 10.0);
    painter->setPen(QColor(0, 0, 0, color.alpha() / 2));
    painter->drawText(layout.translated(d, d), flags, text);
    painter->setPen(color);
    painter->drawText(layout, flags, text);
}

void TarnImageDisplay::drawImage(QPainter* painter, QPixmap* pixmap, QRectF target, bool bTransform)
{
    if (!pixmap || pixmap->isNull())
        return;
    QPixmap transformed;
    const QPixmap* source = pixmap;
    if (bTransform) {
        // Mirroring and then rotation are done fast, without smoothing, on a copy; the painter
        // then scales the result into target.
        if (mirrorFlip == MF_MIRROR || mirrorFlip == MF_FLIP || mirrorFlip == MF_BOTH) {
            const double sx = (mirrorFlip == MF_MIRROR || mirrorFlip == MF_BOTH) ? -1 : 1;
            const double sy = (mirrorFlip == MF_FLIP || mirrorFlip == MF_BOTH) ? -1 : 1;
            transformed = source->transformed(QTransform().scale(sx, sy), Qt::FastTransformation);
            source = &transformed;
        }
        if (rotation != 0.0) {
            transformed = source->transformed(QTransform().rotate(rotation), Qt::FastTransformation);
            source = &transformed;
        }
    }
    // The whole source is stretched into target.
    painter->drawPixmap(target, *source, QRectF(source->rect()));
}
