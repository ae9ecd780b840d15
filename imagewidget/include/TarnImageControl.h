#pragma once

#include "TarnImageWidgetGlobal.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

struct TarnImageControlPrivate;

// Holds one image frame and turns it into a QPixmap on a worker thread of its
// own: the stored frame is copied, offered to the optional hooks, measured for
// automatic gain control, mapped through offset and gain, reduced to 8 bits
// and swapped in as the display pixmap.
//
// Threads: frames may be stored from any thread; the processing pass runs on
// the control's worker; the getters and pixmap() are meant for the GUI thread.
class TARNIMAGEWIDGET_EXPORT TarnImageControl : public QObject
{
    Q_OBJECT

public:
    TarnImageControl();
    virtual ~TarnImageControl();

    // 8-bit frame of 1, 3 (R, G, B) or 4 (R, G, B, A) interleaved channels,
    // rows packed. Other channel counts are rejected (the stored frame stays).
    void setImgBuf(const unsigned char* data, int width, int height, int channels, bool detectAlpha);
    // The same, for a frame that stands for a picture of `shownSize` (for
    // example a camera frame shown at twice its size): a display draws it
    // stretched to that size and takes image coordinates in it, so the frame
    // is stored, processed and uploaded at its own, smaller size. An empty
    // size is the frame's own size, as every other store sets it.
    void setImgBuf(const unsigned char* data, int width, int height, int channels, bool detectAlpha,
                   QSize shownSize);
    // 16-bit single-channel frame with `bits` (8 ... 16) significant low bits.
    void setImgBuf(const unsigned short* data, int width, int height, int bits);
    // YV12 planar frame (Y, then V and U at quarter size), stored as R, G, B, A.
    void setImgBufYV12(const unsigned char* data, int width, int height);
    // Reads an image file and stores it as an 8-bit frame; `flags` is unused.
    bool load(const QString& fileName, const char* format = nullptr,
              Qt::ImageConversionFlags flags = Qt::AutoColor);

    void refresh();
    void enableAGC(bool enable, int step, int intervalMs, float factor);
    void setAGCArea(QRect area);
    void setOffsetGain(int offset, float gain);
    int getOffset();
    float getGain();

    // Value of one pixel of the stored frame; 0 outside the frame.
    unsigned int getColor(int x, int y);
    // Samples of the stored frame along a line; see the implementation for the
    // room ppData must offer.
    void getLineData(QPoint ptStart, QPoint ptEnd, double** ppData, int& count);

    int getImgWidth();
    int getImgHeight();
    // The size the stored frame stands for (see setImgBuf); its own size
    // unless a store said otherwise.
    int getShownWidth();
    int getShownHeight();
    int getImgChannel();
    int getImgByte();
    int getImgBit();
    int getImgResolution();
    int getImgSize();
    int getImgSizeByte();
    // The stored frame; hold mutexLock() while reading it if frames may arrive.
    void* getImgBuf();

    bool hasAlpha();
    // The last produced pixmap; hold lockPixmap() while using it.
    QPixmap* pixmap();
    void lockPixmap();
    void unlockPixmap();
    void mutexLock();
    void mutexUnlock();

signals:
    // Emitted on the worker thread; connect with Qt::DirectConnection. pSrc and
    // pDst hold the frame in its input layout and are valid only during the call.
    void signalProcessCustomPre(void* pSrc, void* pDst, bool* bpProcessed);
    void signalProcessCustomPost(void* pSrc, void* pDst, bool* bpProcessed);
    // Emitted on the worker thread after the display pixmap was replaced.
    void signalProcessDone();

protected slots:
    void slotProcessAll();

private:
    void initBuf(int width, int height, int channels, int bytesPerSample);

    TarnImageControlPrivate* d;
    Q_DISABLE_COPY(TarnImageControl)
};
