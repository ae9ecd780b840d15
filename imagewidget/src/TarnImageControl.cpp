#include "TarnImageControl.h"

#include "ImageProcessing.h"
#include "TimerThreadMs.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcImage, "sorvik.image")
Q_LOGGING_CATEGORY(lcImageFrames, "sorvik.image.frames", QtWarningMsg)

using TarnImage::FrameFormat;

// Locks, always taken in this order and never the other way round:
//   passMutex -> bufferMutex, and passMutex -> pixmapMutex (the pass never holds
//   bufferMutex and pixmapMutex together).
// passMutex is held by the worker for a whole processing pass and by a store
// that changes the frame format, so buffers and displayImage are never freed
// or rebuilt while a pass uses them. Stores of the same format take only
// bufferMutex and never wait for a pass.
struct TarnImageControlPrivate
{
    TimerThreadMs* timerThread = nullptr;
    QPixmap displayPixmap;
    std::unique_ptr<unsigned char[]> displayBuffer;
    QImage displayImage;
    QImage alphaImage;
    QVector<QRgb> greyTable;
    std::unique_ptr<unsigned char[]> yv12Table;

    // Frame format; written under passMutex + bufferMutex, read under either.
    FrameFormat fmt;
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> channels{1};
    std::atomic<int> bytesPerSample{1};
    std::atomic<int> bits{8};
    // The size the frame stands for; 0 x 0 is its own. Written with the frame.
    std::atomic<int> shownWidth{0};
    std::atomic<int> shownHeight{0};

    std::atomic<bool> hasAlphaData{false};

    // AGC settings and the mapping; guarded by bufferMutex.
    float agcFactor = 1.0f;
    bool agcEnabled = false;
    QRect agcArea;
    int agcStep = 1;
    int agcIntervalMs = 0;
    QElapsedTimer agcClock; // worker only
    int offset = 0;
    float gain = 1.0f;

    std::unique_ptr<unsigned char[]> rawBuffer;
    std::unique_ptr<unsigned char[]> altBuffer;
    std::unique_ptr<unsigned char[]> workBuffer;

    // Standard mutexes rather than QMutex: their pthread calls are visible to
    // ThreadSanitizer, which then checks this locking scheme.
    std::mutex passMutex;
    std::mutex bufferMutex;
    std::recursive_mutex pixmapMutex;

    std::atomic<bool> refreshPending{false};

    // A new frame or setting: the worker runs one pass as soon as it is free.
    // Waking it only then (rather than polling) keeps an idle control silent.
    void requestPass()
    {
        refreshPending = true;
        timerThread->wakeUp();
    }

    bool sameFormat(int w, int h, int ch, int bps) const
    {
        return displayBuffer && fmt.width == w && fmt.height == h && fmt.channels == ch
            && fmt.bytesPerSample == bps;
    }
};

namespace {

bool validFrame(int width, int height, int channels, int bytesPerSample)
{
    if (width < 1 || height < 1)
        return false;
    const long long samples = static_cast<long long>(width) * height * channels;
    // Sizes are kept in int; the padded display rows must fit too.
    return samples * bytesPerSample <= INT_MAX / 2;
}

} // namespace

TarnImageControl::TarnImageControl()
    : d(new TarnImageControlPrivate)
{
    d->greyTable.reserve(256);
    for (int i = 0; i < 256; ++i)
        d->greyTable.append(qRgb(i, i, i));
    d->timerThread = new TimerThreadMs(this);
    // Connected before the thread starts, so the worker never reads a
    // connection list that is still being written.
    connect(d->timerThread, &TimerThreadMs::signalTimeout, this, &TarnImageControl::slotProcessAll,
            Qt::DirectConnection);
    d->timerThread->startTimerThread(0);
}

TarnImageControl::~TarnImageControl()
{
    d->refreshPending = false;
    // The worker is joined first and only then disconnected: its final tick
    // finds no pending pass, and no tick can be running while the connection
    // goes away.
    d->timerThread->stopTimerThread();
    disconnect(d->timerThread, &TimerThreadMs::signalTimeout, this, &TarnImageControl::slotProcessAll);
    {
        // The worker has been joined; nothing refers to the buffers any more.
        std::unique_lock<std::mutex> pass(d->passMutex);
        d->displayImage = QImage();
        d->displayBuffer.reset();
        d->rawBuffer.reset();
        d->altBuffer.reset();
        d->workBuffer.reset();
        d->yv12Table.reset();
    }
    delete d->timerThread;
    d->timerThread = nullptr;
    disconnect();
    delete d;
}

void TarnImageControl::initBuf(int width, int height, int channels, int bytesPerSample)
{
    // Caller holds passMutex and bufferMutex.
    if (d->sameFormat(width, height, channels, bytesPerSample))
        return;
    d->fmt.width = width;
    d->fmt.height = height;
    d->fmt.channels = channels;
    d->fmt.bytesPerSample = bytesPerSample;
    d->width = width;
    d->height = height;
    d->channels = channels;
    d->bytesPerSample = bytesPerSample;

    d->displayImage = QImage();
    d->displayBuffer.reset();
    d->rawBuffer.reset();
    d->altBuffer.reset();
    d->workBuffer.reset();
    d->hasAlphaData = false;

    const size_t stride = static_cast<size_t>(TarnImage::displayStride(width, channels));
    const size_t bytes = static_cast<size_t>(d->fmt.bytes());
    d->displayBuffer.reset(new unsigned char[stride * height]());
    if (channels == 4)
        d->alphaImage = QImage(width, height, QImage::Format_RGBA8888);
    d->rawBuffer.reset(new unsigned char[bytes]());
    d->altBuffer.reset(new unsigned char[bytes]());
    d->workBuffer.reset(new unsigned char[bytes]());
    d->agcArea = QRect();
    d->agcArea.setLeft(0);
    d->agcArea.setTop(0);
    d->agcArea.setRight(width);
    d->agcArea.setBottom(height);

    unsigned char* buf = d->displayBuffer.get();
    switch (channels) {
    case 1:
        d->displayImage = QImage(buf, width, height, QImage::Format_Indexed8);
        d->displayImage.setColorCount(256);
        d->displayImage.setColorTable(d->greyTable);
        break;
    case 3:
        d->displayImage = QImage(buf, width, height, QImage::Format_RGB888);
        break;
    default:
        d->displayImage = QImage(buf, width, height, QImage::Format_RGBA8888);
        break;
    }
    qCDebug(lcImage) << "image buffers" << width << height << channels << bytesPerSample;
}

void TarnImageControl::setImgBuf(const unsigned char* data, int width, int height, int channels, bool detectAlpha)
{
    setImgBuf(data, width, height, channels, detectAlpha, QSize());
}

void TarnImageControl::setImgBuf(const unsigned char* data, int width, int height, int channels, bool detectAlpha,
                                 QSize shownSize)
{
    if (!data || (channels != 1 && channels != 3 && channels != 4) || !validFrame(width, height, channels, 1)
        || (!shownSize.isEmpty() && !validFrame(shownSize.width(), shownSize.height(), channels, 1))) {
        qCWarning(lcImage) << "rejected 8-bit frame" << width << height << "channels" << channels;
        return;
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    // Alpha detection reads only the caller's data, so it runs outside the locks.
    bool alpha = false;
    const bool detect = channels == 4 && detectAlpha;
    if (detect) {
        for (size_t i = 0; i < pixels; ++i) {
            if (data[i * 4 + 3] != 255) {
                alpha = true;
                break;
            }
        }
    }
    auto store = [&]() {
        d->fmt.bits = 8;
        d->bits = 8;
        d->shownWidth = shownSize.isEmpty() ? 0 : shownSize.width();
        d->shownHeight = shownSize.isEmpty() ? 0 : shownSize.height();
        std::memcpy(d->rawBuffer.get(), data, pixels * channels);
        if (detect) {
            d->hasAlphaData = alpha;
            if (alpha) {
                for (int y = 0; y < height; ++y) {
                    unsigned char* line = d->alphaImage.scanLine(y);
                    const unsigned char* src = data + static_cast<size_t>(y) * width * 4;
                    for (int x = 0; x < width; ++x)
                        line[x * 4 + 3] = src[x * 4 + 3];
                }
            }
        }
        d->requestPass();
    };
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    if (!d->sameFormat(width, height, channels, 1)) {
        buffer.unlock();
        std::unique_lock<std::mutex> pass(d->passMutex);
        buffer.lock();
        initBuf(width, height, channels, 1);
        store();
        return;
    }
    store();
    qCDebug(lcImageFrames) << "frame" << width << height << channels;
}

void TarnImageControl::setImgBuf(const unsigned short* data, int width, int height, int bits)
{
    if (!data || !validFrame(width, height, 1, 2)) {
        qCWarning(lcImage) << "rejected 16-bit frame" << width << height;
        return;
    }
    const int usedBits = std::clamp(bits, 8, 16);
    auto store = [&]() {
        d->fmt.bits = usedBits;
        d->bits = usedBits;
        d->shownWidth = 0;
        d->shownHeight = 0;
        std::memcpy(d->rawBuffer.get(), data, static_cast<size_t>(width) * height * 2);
        d->requestPass();
    };
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    if (!d->sameFormat(width, height, 1, 2)) {
        buffer.unlock();
        std::unique_lock<std::mutex> pass(d->passMutex);
        buffer.lock();
        initBuf(width, height, 1, 2);
    }
    store();
    qCDebug(lcImageFrames) << "frame16" << width << height << usedBits;
}

void TarnImageControl::setImgBufYV12(const unsigned char* data, int width, int height)
{
    if (!data || width < 2 || height < 2 || !validFrame(width, height, 4, 1)) {
        qCWarning(lcImage) << "rejected YV12 frame" << width << height;
        return;
    }
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    if (!d->sameFormat(width, height, 4, 1)) {
        buffer.unlock();
        std::unique_lock<std::mutex> pass(d->passMutex);
        buffer.lock();
        initBuf(width, height, 4, 1);
    }
    d->fmt.bits = 8;
    d->bits = 8;
    d->shownWidth = 0;
    d->shownHeight = 0;
    if (!d->yv12Table)
        d->yv12Table = TarnImage::buildYV12Table();
    TarnImage::convertYV12(data, width, height, d->yv12Table.get(), d->rawBuffer.get());
    d->requestPass();
    qCDebug(lcImageFrames) << "frameYV12" << width << height;
}

bool TarnImageControl::load(const QString& fileName, const char* format, Qt::ImageConversionFlags flags)
{
    Q_UNUSED(flags);
    QImage img;
    if (!img.load(fileName, format) || img.isNull() || img.width() < 1 || img.height() < 1) {
        qCDebug(lcImage) << "could not read image" << fileName;
        return false;
    }
    // Frames are stored with packed rows, so the file's image is brought to one
    // of the two packed layouts: grey images to one byte per pixel (through
    // their colour table, so palette images show their grey values), all others
    // to R, G, B, A bytes, the layout 32-bit images have after a red/blue swap.
    if (img.isGrayscale() && !img.hasAlphaChannel()) {
        img = img.convertToFormat(QImage::Format_Grayscale8);
        QByteArray packed(img.width() * img.height(), Qt::Uninitialized);
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(packed.data() + static_cast<size_t>(y) * img.width(), img.constScanLine(y),
                        static_cast<size_t>(img.width()));
        setImgBuf(reinterpret_cast<const unsigned char*>(packed.constData()), img.width(), img.height(), 1,
                  true);
        return true;
    }
    img = img.convertToFormat(QImage::Format_RGBA8888);
    setImgBuf(img.constBits(), img.width(), img.height(), 4, true);
    return true;
}

void TarnImageControl::refresh()
{
    d->requestPass();
}

void TarnImageControl::enableAGC(bool enable, int step, int intervalMs, float factor)
{
    {
        std::unique_lock<std::mutex> buffer(d->bufferMutex);
        d->agcFactor = factor;
        d->agcStep = std::max(step, 1);
        d->agcIntervalMs = intervalMs;
        d->agcEnabled = enable;
    }
    d->requestPass();
}

void TarnImageControl::setAGCArea(QRect area)
{
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    d->agcArea = area;
}

void TarnImageControl::setOffsetGain(int offset, float gain)
{
    {
        std::unique_lock<std::mutex> buffer(d->bufferMutex);
        d->gain = gain;
        d->offset = offset;
    }
    d->requestPass();
}

int TarnImageControl::getOffset()
{
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    return d->offset;
}

float TarnImageControl::getGain()
{
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    return d->gain;
}

unsigned int TarnImageControl::getColor(int x, int y)
{
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    return TarnImage::pixelValue(d->rawBuffer.get(), d->fmt, x, y);
}

void TarnImageControl::getLineData(QPoint ptStart, QPoint ptEnd, double** ppData, int& count)
{
    if (ptStart == ptEnd) {
        count = 0;
        return;
    }
    std::unique_lock<std::mutex> buffer(d->bufferMutex);
    TarnImage::lineSamples(d->rawBuffer.get(), d->fmt, ptStart, ptEnd, ppData, count);
}

int TarnImageControl::getImgWidth() { return d->width; }
int TarnImageControl::getImgHeight() { return d->height; }
int TarnImageControl::getImgChannel() { return d->channels; }
int TarnImageControl::getImgByte() { return d->bytesPerSample; }
int TarnImageControl::getImgBit() { return d->bits; }
int TarnImageControl::getShownWidth()
{
    const int shown = d->shownWidth;
    return shown > 0 ? shown : int(d->width);
}

int TarnImageControl::getShownHeight()
{
    const int shown = d->shownHeight;
    return shown > 0 ? shown : int(d->height);
}

int TarnImageControl::getImgResolution() { return d->height * d->width; }
int TarnImageControl::getImgSize() { return d->channels * d->height * d->width; }
int TarnImageControl::getImgSizeByte() { return d->bytesPerSample * d->channels * d->height * d->width; }
void* TarnImageControl::getImgBuf() { return d->rawBuffer.get(); }

bool TarnImageControl::hasAlpha()
{
    std::lock_guard<std::recursive_mutex> pixmap(d->pixmapMutex);
    return d->displayPixmap.hasAlpha() && d->hasAlphaData;
}

QPixmap* TarnImageControl::pixmap() { return &d->displayPixmap; }
void TarnImageControl::lockPixmap() { d->pixmapMutex.lock(); }
void TarnImageControl::unlockPixmap() { d->pixmapMutex.unlock(); }
void TarnImageControl::mutexLock() { d->bufferMutex.lock(); }
void TarnImageControl::mutexUnlock() { d->bufferMutex.unlock(); }

void TarnImageControl::slotProcessAll()
{
    if (!d->refreshPending)
        return;
    std::unique_lock<std::mutex> pass(d->passMutex);
    if (!d->workBuffer || !d->altBuffer)
        return;

    FrameFormat fmt;
    bool agcEnabled;
    QRect agcArea;
    int agcStep, agcIntervalMs;
    float agcFactor;
    int offset;
    float gain;
    QImage alpha;
    unsigned char* work = d->workBuffer.get();
    unsigned char* alt = d->altBuffer.get();
    {
        std::unique_lock<std::mutex> buffer(d->bufferMutex);
        // Cleared before the copy, so a frame stored from now on asks for another
        // pass instead of being lost.
        d->refreshPending = false;
        fmt = d->fmt;
        std::memcpy(work, d->rawBuffer.get(), static_cast<size_t>(fmt.bytes()));
        agcEnabled = d->agcEnabled;
        agcArea = d->agcArea;
        agcStep = d->agcStep;
        agcIntervalMs = d->agcIntervalMs;
        agcFactor = d->agcFactor;
        offset = d->offset;
        gain = d->gain;
        if (fmt.channels == 4 && d->hasAlphaData)
            alpha = d->alphaImage.convertToFormat(QImage::Format_Alpha8);
    }

    bool processed = false;
    emit signalProcessCustomPre(work, alt, &processed);
    unsigned char* source = processed ? alt : work;

    if (agcEnabled) {
        const qint64 elapsed = d->agcClock.isValid() ? d->agcClock.elapsed() : -1;
        if (!(elapsed > 0 && elapsed < agcIntervalMs)) {
            d->agcClock.restart();
            int newOffset = offset;
            float newGain = gain;
            if (TarnImage::computeAgc(source, fmt, agcArea, agcStep, agcFactor, &newOffset, &newGain)) {
                offset = newOffset;
                gain = newGain;
                std::unique_lock<std::mutex> buffer(d->bufferMutex);
                d->offset = offset;
                d->gain = gain;
            }
        }
    }

    if (TarnImage::mappingSkipped(offset, gain)) {
        processed = false;
        emit signalProcessCustomPost(source, work, &processed);
        if (processed)
            source = work;
    } else {
        TarnImage::mapOffsetGain(source, work, fmt, offset, gain);
        processed = false;
        emit signalProcessCustomPost(work, alt, &processed);
        source = processed ? alt : work;
    }

    // The pixmap is a converted copy of the image it is made from, so 8-bit
    // rows that need no padding are read where the pass left them; copying
    // them into the display buffer first would copy every frame twice.
    QImage view;
    if (fmt.bytesPerSample == 1 && TarnImage::displayStride(fmt.width, fmt.channels) == fmt.width * fmt.channels) {
        view = QImage(source, fmt.width, fmt.height, d->displayImage.bytesPerLine(), d->displayImage.format());
        if (fmt.channels == 1)
            view.setColorTable(d->greyTable);
    } else {
        TarnImage::fillDisplay(source, fmt, d->displayBuffer.get());
        view = d->displayImage;
    }
    QPixmap next = QPixmap::fromImage(view);
    view = QImage();
    if (!alpha.isNull()) {
        // setAlphaChannel multiplies with an alpha the image already has, so the
        // colours go in opaque and the frame's alpha bytes become the alpha.
        QImage withAlpha = next.toImage().convertToFormat(QImage::Format_RGB32);
        withAlpha.setAlphaChannel(alpha);
        next = QPixmap::fromImage(withAlpha);
    }
    {
        std::lock_guard<std::recursive_mutex> pixmap(d->pixmapMutex);
        d->displayPixmap.swap(next);
    }
    // The previous pixmap is released here, outside the lock.
    next = QPixmap();
    emit signalProcessDone();
}
