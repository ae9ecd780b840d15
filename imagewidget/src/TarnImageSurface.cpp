#include "TarnImageSurface.h"

#include "TarnImageDisplay.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QExposeEvent>
#include <QPaintEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>

TarnImageSurface::TarnImageSurface(TarnImageDisplay* owner)
    : QOpenGLWindow(QOpenGLWindow::NoPartialUpdate)
    , display(owner)
{
    // Clicking the picture must not take the keyboard from the window's
    // controls and shortcuts, as the display widget itself takes no focus.
    setFlag(Qt::WindowDoesNotAcceptFocus, true);
    // QPainter's OpenGL engine fills paths through the stencil buffer; ask for
    // the buffers an OpenGL widget's framebuffer object would have.
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setDepthBufferSize(24);
    surfaceFormat.setStencilBufferSize(8);
    setFormat(surfaceFormat);
}

void TarnImageSurface::paintNow()
{
    if (!isExposed())
        return;
    // The window's own expose handling marks it dirty and paints and
    // presents at once. update() would schedule a paint on the platform's
    // update tick, and pairing it with an immediate paint was measured to
    // draw every picture twice.
    QExposeEvent expose(QRegion(QRect(QPoint(0, 0), size())));
    exposeEvent(&expose);
}

void TarnImageSurface::initializeGL()
{
    display->initializeGL();
}

void TarnImageSurface::paintGL()
{
    // Every paint draws the whole window: the back buffer holds nothing
    // worth keeping after a swap.
    inPaint = true;
    display->paintGL();
    QPaintEvent event(QRect(QPoint(0, 0), size()));
    display->paintEvent(&event);
    inPaint = false;
}

void TarnImageSurface::forwardMouse(QMouseEvent* e)
{
    // The window covers the display at its origin, so positions are the same
    // in both.
    QMouseEvent copy(e->type(), e->localPos(), e->windowPos(), e->screenPos(), e->button(), e->buttons(),
                     e->modifiers(), e->source());
    copy.setTimestamp(e->timestamp());
    QCoreApplication::sendEvent(display, &copy);
    e->setAccepted(copy.isAccepted());
}

void TarnImageSurface::mousePressEvent(QMouseEvent* e)
{
    // A widget gets the second press of a double click as the double click
    // alone; the display relies on that.
    if (e->flags().testFlag(Qt::MouseEventCreatedDoubleClick))
        return;
    forwardMouse(e);
}

void TarnImageSurface::mouseReleaseEvent(QMouseEvent* e)
{
    forwardMouse(e);
}

void TarnImageSurface::mouseDoubleClickEvent(QMouseEvent* e)
{
    forwardMouse(e);
}

void TarnImageSurface::mouseMoveEvent(QMouseEvent* e)
{
    forwardMouse(e);
}

void TarnImageSurface::wheelEvent(QWheelEvent* e)
{
    QWheelEvent copy(e->position(), e->globalPosition(), e->pixelDelta(), e->angleDelta(), e->buttons(),
                     e->modifiers(), e->phase(), e->inverted(), e->source());
    copy.setTimestamp(e->timestamp());
    QCoreApplication::sendEvent(display, &copy);
    e->setAccepted(copy.isAccepted());
}
