/*
 * Converts decoded frames into packed RGB24 at their own size through libswscale, reusing one
 * cached scaling context from call to call.
 */
#include "RgbConverter.h"

#include "VideoLog.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

RgbConverter::~RgbConverter()
{
    // sws_freeContext accepts a null context, which covers a converter that never converted
    // anything.
    sws_freeContext(m_scaler);
}

bool RgbConverter::convert(const AVFrame* frame, unsigned char* target)
{
    const int width = frame->width;
    const int height = frame->height;
    // When size and format match the previous call, the cached context is returned as it is;
    // otherwise it is freed and rebuilt.
    m_scaler = sws_getCachedContext(m_scaler, width, height, AVPixelFormat(frame->format), width,
                                    height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    if (!m_scaler) {
        qCDebug(lcVideo) << "no converter from pixel format" << frame->format << "to RGB";
        return false;
    }
    // A single packed plane with no row padding: a frame 640 pixels wide gets rows of 1920 bytes.
    uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
    int strides[4] = {width * BytesPerPixel, 0, 0, 0};
    sws_scale(m_scaler, frame->data, frame->linesize, 0, height, planes, strides);
    return true;
}
