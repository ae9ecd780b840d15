/*
 * Makes an 8-bit copy of a frame at its shown size. The control overload copies the raw frame and
 * its sizes under the control's mutex and hands that copy to the vector overload. The vector
 * overload checks sizes and channel count, then moves the bytes in when no scaling is needed or
 * scales them bilinearly into a new buffer. toImage turns the result into a QImage; any failed
 * check gives an empty, null copy.
 */
#include "ShownPicture.h"

#include "BilinearResizer.h"
#include "TarnImageControl.h"

#include <cstring>

ShownPicture ShownPicture::of(TarnImageControl &image)
{
    std::vector<unsigned char> frame;
    int width = 0, height = 0, channels = 0, shownWidth = 0, shownHeight = 0;
    image.mutexLock();
    const auto *data = static_cast<const unsigned char *>(image.getImgBuf());
    width = image.getImgWidth();
    height = image.getImgHeight();
    channels = image.getImgChannel();
    shownWidth = image.getShownWidth();
    shownHeight = image.getShownHeight();
    // The frame is used only with one byte per sample and 1, 3 or 4 channels; otherwise the lock
    // is still released before a null copy returns.
    const bool usable = data && width > 0 && height > 0 && image.getImgByte() == 1
                        && (channels == 1 || channels == 3 || channels == 4);
    if (usable)
        frame.assign(data, data + BilinearResizer::bufferSize(width, height, channels));
    image.mutexUnlock();
    if (!usable)
        return ShownPicture();

    // Enlarged outside the lock: the video thread stores the next frame
    // meanwhile.
    return of(std::move(frame), width, height, channels, shownWidth, shownHeight);
}

ShownPicture ShownPicture::of(std::vector<unsigned char> frame, int width, int height, int channels, int shownWidth,
                              int shownHeight)
{
    ShownPicture copy;
    if (width < 1 || height < 1 || shownWidth < 1 || shownHeight < 1 || (channels != 1 && channels != 3 && channels != 4)
        || frame.size() < BilinearResizer::bufferSize(width, height, channels))
        return copy;
    if (shownWidth == width && shownHeight == height) {
        copy.m_bytes = std::move(frame);
    } else {
        copy.m_bytes.resize(BilinearResizer::bufferSize(shownWidth, shownHeight, channels));
        if (!BilinearResizer().resize(frame.data(), width, height, copy.m_bytes.data(), copy.m_bytes.size(),
                                      shownWidth, shownHeight, channels)) {
            // A failed scale empties the bytes and returns before the sizes are set, so the copy
            // is null with zero sizes.
            copy.m_bytes.clear();
            return copy;
        }
    }
    copy.m_width = shownWidth;
    copy.m_height = shownHeight;
    copy.m_channels = channels;
    return copy;
}

QImage ShownPicture::toImage() const
{
    if (isNull())
        return QImage();
    const QImage::Format format = m_channels == 1   ? QImage::Format_Grayscale8
                                  : m_channels == 3 ? QImage::Format_RGB888
                                                    : QImage::Format_RGBA8888;
    QImage image(m_width, m_height, format);
    if (image.isNull())
        return image;
    // QImage scanlines are padded to 4-byte multiples, so rows are copied one at a time: width 5
    // in RGB gives 15 bytes into a 16-byte scanline.
    const size_t row = size_t(m_width) * m_channels;
    for (int y = 0; y < m_height; ++y)
        std::memcpy(image.scanLine(y), m_bytes.data() + row * y, row);
    return image;
}
