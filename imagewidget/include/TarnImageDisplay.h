#pragma once

#include "OverDraw.h"
#include "TarnImageControl.h"
#include "TarnImageWidgetGlobal.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMutex>
#include <QOpenGLFunctions>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;
class QPainter;
class QPixmap;
class QResizeEvent;
class RasterPicture;
class TarnImageSurface;
class QWheelEvent;

// Image widget: shows the pixmap of its embedded TarnImageControl at a zoom
// factor, shifted by a pan offset, optionally rotated and mirrored, with
// overlays and a mouse selection in image pixels. A new processed frame
// repaints at once; every other change sets a flag that a 16 ms timer turns
// into at most one repaint. Signals are throttled to one emission per kind
// per 100 ms. The timers stop when there is nothing to do.
//
// It draws in one of two ways, chosen when it is made (renderPath()); both
// show the same picture, overlays and selection, within a grey level:
// - OpenGL: the picture is drawn into a native OpenGL window of its own that
//   covers the widget, so a frame costs the picture's area on screen and not
//   a composition of the whole top-level window. paintEvent draws that
//   window: it runs when the window paints (after initializeGL once and
//   paintGL each time), and a paint request for the widget itself is passed
//   on to it.
// - Software, where the OpenGL renderer runs on the CPU or there is none:
//   the widget paints itself into its window's raster backing store. The
//   frame is scaled there directly by the project's resizer (bilinear, or
//   nearest where the OpenGL path shows hard pixel edges), overlays are
//   painted on top, and a new frame repaints and flushes only the picture's
//   rectangle.
class TARNIMAGEWIDGET_EXPORT TarnImageDisplay : public QWidget, protected QOpenGLFunctions
{
    Q_OBJECT

public:
    enum FIT_MODE { FIT_NONE = 0, FIT_ACTUAL = 1, FIT_FILL = 2, FIT_WHOLE = 3 };
    enum MIRRORFLIP { MF_NONE = 0, MF_MIRROR = 1, MF_FLIP = 2, MF_BOTH = 3 };
    enum SELECT_MODE { SEL_NONE = 0, SEL_POINT = 1, SEL_RECT = 2, SEL_HLINE = 3, SEL_VLINE = 4, SEL_LINE = 5 };
    enum INTERPOLATION_MODE { INTERP_NEAREST = 0, INTERP_SMOOTH = 1, INTERP_AUTO = 2 };
    enum OVERDRAW_POSITION { POS_IMAGE = 0, POS_WIDGET = 1 };
    enum RENDER_PATH { RENDER_AUTO = 0, RENDER_OPENGL = 1, RENDER_SOFTWARE = 2 };
    Q_ENUM(FIT_MODE)
    Q_ENUM(MIRRORFLIP)
    Q_ENUM(SELECT_MODE)
    Q_ENUM(INTERPOLATION_MODE)
    Q_ENUM(OVERDRAW_POSITION)
    Q_ENUM(RENDER_PATH)

    explicit TarnImageDisplay(QWidget* parent = nullptr);
    virtual ~TarnImageDisplay();

    TarnImageControl& image();

    // How displays made from now on draw (for the whole process; RENDER_AUTO
    // until set). RENDER_AUTO reads the OpenGL renderer once, in a helper
    // process started at this call, and draws in software when the renderer
    // runs on the CPU or none is usable. Nothing waits for the helper:
    // displays made before it answered draw in software and change to
    // OpenGL when it names a renderer that should draw them.
    static void setRenderPath(RENDER_PATH path);
    // The path displays made now take, RENDER_OPENGL or RENDER_SOFTWARE
    // (RENDER_SOFTWARE while the renderer is still being read). The choice
    // after each setRenderPath is logged once on "sorvik.image".
    static RENDER_PATH renderPath();
    // Whether renderPath() is settled: false only while RENDER_AUTO waits
    // for the renderer to be read.
    static bool renderPathKnown();
    // How this display draws: RENDER_OPENGL or RENDER_SOFTWARE.
    RENDER_PATH drawingPath() const;

    // Geometry
    void setFitMode(FIT_MODE mode, bool bKeep);
    void setZoom(double zoom);
    void setRotate(double degrees);
    void setMirrorFlip(MIRRORFLIP mode);
    void enableMouseZoom(bool enable);
    void enableMouseTranslate(bool enable);

    // Overlays
    OverDraw_Line* addOverDraw_Line(QPoint pt1, QPoint pt2, QColor color, OVERDRAW_POSITION position);
    OverDraw_Rect* addOverDraw_Rect(QRect rect, QColor lineColor, QColor fillColor, OVERDRAW_POSITION position);
    OverDraw_Circle* addOverDraw_Circle(QPointF center, double radius, QColor lineColor, QColor fillColor,
                                        OVERDRAW_POSITION position);
    OverDraw_Image* addOverDraw_Image(TarnImageControl* imageSource, QPointF pos, OVERDRAW_POSITION position);
    OverDraw_Text* addOverDraw_Text(QString text, QPointF pos, int size, int flags, QColor color,
                                    OVERDRAW_POSITION position);
    bool eraseOverDraw(OverDraw* item);
    void clearOverDraw(OVERDRAW_POSITION position);

    // Selection
    void setSelMode(SELECT_MODE mode, QColor color);
    void setSel(QRect rect);

    // Painting
    void setInterpolationMode(INTERPOLATION_MODE mode);
    void setBGPattern(QImage pattern);
    // The font of overlay texts of `pointSize` points: DejaVu Sans, a plain
    // sans-serif where that family is missing.
    static QFont overlayFont(int pointSize);
    void imageLock();
    void imageUnlock();

signals:
    void signalZoom(double dZoom);
    void signalPixelInfo(QPoint pt, unsigned int uColor);
    void signalOffsetGain(int iOffset, float fGain);
    void signalSelRect(QRect rect);
    void signalSelLine(QPoint ptStart, QPoint ptEnd);

protected slots:
    void timerSmoothZoom();
    void timerMouseSelDelay();
    void timerUpdate();
    void timerEmitSignal();
    void slotProcessDone();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    virtual void initializeGL();
    virtual void paintGL();

    void applyFitMode(FIT_MODE mode, bool bSmooth);
    void applyZoom(double zoom, QPoint anchor);
    void doSmoothZoom(double zoom, QPointF pan);
    void updateImagePosition();
    QPointF convPtImage2Widget(QPointF pt, bool bNoClip, bool bMirror);
    QPointF convPtWidget2Image(QPointF pt, bool bNoClip, bool bMirror);
    void applySel();
    // Asks for a repaint by the 16 ms timer (at most one per period) and for
    // the throttled signals by the 100 ms timer; each starts its timer when it
    // rests.
    void scheduleRepaint();
    void scheduleSignals();

    void drawLine(QPainter* painter, QPointF* pts, QColor color, OVERDRAW_POSITION position);
    void drawRect(QPainter* painter, QRectF rect, QColor lineColor, QColor fillColor, OVERDRAW_POSITION position);
    void drawCircle(QPainter* painter, QPointF center, double radius, QColor lineColor, QColor fillColor,
                    OVERDRAW_POSITION position);
    void drawText(QPainter* painter, QString text, QPointF pos, int size, int flags, QColor color,
                  OVERDRAW_POSITION position);
    void drawImage(QPainter* painter, QPixmap* pixmap, QRectF target, bool bTransform);

    // State (protected so that specialised displays can read it).
    TarnImageControl control;
    QMutex imageMutex;
    double zoom = 1.0;
    bool mouseZoomEnabled = true;
    bool mouseTranslateEnabled = true;
    QPointF pan;
    QRectF imageRect;
    MIRRORFLIP mirrorFlip = MF_NONE;
    double rotation = 0.0;
    FIT_MODE fitMode = FIT_NONE;
    INTERPOLATION_MODE interpolation = INTERP_AUTO;
    QBrush bgBrush;
    QPoint mousePos;
    bool leftDown = false;
    QPoint lastMousePos;
    bool selIdle = true;
    QPoint pressPos;
    bool selRectVisible = false;
    bool selLineVisible = false;
    QRect selRect;
    QPoint selLineStart;
    QPoint selLineEnd;
    QPoint clickStart;
    QPoint clickEnd;
    SELECT_MODE selMode = SEL_NONE;
    QColor selColor;
    QSize boxSize{20, 20};
    QVector<OverDraw*> imageOverlays;
    QVector<OverDraw*> widgetOverlays;
    QMutex overlayMutex;
    QTimer smoothTimer;
    double targetZoom = 0.0;
    QPointF targetPan;
    double zoomStep = 0.0;
    QPointF panStep;
    QTimer selDelayTimer;
    QPoint releasePos;
    QTimer emitTimer;
    QTimer updateTimer;
    bool zoomDue = false;
    bool pixelDue = false;
    bool offsetGainDue = false;
    bool selRectDue = false;
    bool selLineDue = false;
    bool repaintDue = false;

private:
    friend class TarnImageSurface;
    // Asks for one paint of the picture (at the next update tick).
    void repaintSurface();
    // Software path: paints a new picture at once; only the picture's
    // rectangle when nothing else is due and the layout did not change.
    void paintNewPicture(bool ownFrame);
    // Software path: the widget pixels the picture covers, as laid out now.
    QRect pictureArea() const;
    // Makes the picture's OpenGL window (the OpenGL path).
    void makeSurface();
    // The renderer has been read: a display that drew in software while it
    // was changes to OpenGL if that is the settled choice.
    void adoptRenderPath();

    // OpenGL path: the picture's window and its container.
    TarnImageSurface* surface = nullptr;
    QWidget* surfaceContainer = nullptr;
    // Software path: draws the frame into the backing store.
    RasterPicture* raster = nullptr;
    QRect paintedPictureArea;
    bool paintedAreaKnown = false;
    Q_DISABLE_COPY(TarnImageDisplay)
};
